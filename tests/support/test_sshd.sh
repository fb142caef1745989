#!/bin/sh
# Runs sshd for a test inside the mount namespace `unshare --mount` made for it: there /run (for
# sshd's /run/sshd), /etc/passwd and /etc/shadow (which add the test's user) and /etc/pam.d/sshd
# are the test's own; the machine's files stay as they are, and no system service is touched.
# The one argument: the test's configuration folder (passwd, shadow, pam.sshd, sshd_config).
set -e
dir=$1
mount -t tmpfs tmpfs /run
mkdir -m 755 /run/sshd
mount --bind "$dir/passwd" /etc/passwd
mount --bind "$dir/shadow" /etc/shadow
mount --bind "$dir/pam.sshd" /etc/pam.d/sshd
exec /usr/sbin/sshd -D -f "$dir/sshd_config" -E "$dir/sshd.log"
