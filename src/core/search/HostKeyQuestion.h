#pragma once
#include <atomic>
#include <string>

// An SFTP server's host key that known_hosts does not hold, as the user is asked about it.
struct CHostKeyQuestion {
    std::string strHost; // the host as the server line names it
    int nPort = 22;
    std::string strKeyType;     // "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa"...
    std::string strFingerprint; // "SHA256:" and the unpadded base64 of the key's SHA-256

    bool operator==(const CHostKeyQuestion&) const = default;
};

// The answer to one question: given once (a later Give changes nothing), on any thread, by
// whoever asked the user; read by the connection that waits for it, on its own thread.
class CHostKeyAnswer {
public:
    enum class Value { Pending, Trust, Refuse };

    void Give(bool bTrust) {
        int nPending = int(Value::Pending);
        m_nValue.compare_exchange_strong(nPending, int(bTrust ? Value::Trust : Value::Refuse));
    }
    Value Get() const { return Value(m_nValue.load()); }

private:
    std::atomic<int> m_nValue{int(Value::Pending)};
};
