// A stand-in for the network-share library: only the two entry points the probe looks up.
extern "C" int NetShareEnum() {
    return 0;
}
extern "C" int NetApiBufferFree() {
    return 0;
}
