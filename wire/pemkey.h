#pragma once

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

// OpenSSL would otherwise ask for a key's passphrase at the terminal and wait
// there: neither end of a call ever asks, they note that one was wanted (asked
// points to a bool, or is null).
inline int refusePassphrase(char*, int, int, void* asked) {
    if (asked)
        *static_cast<bool*>(asked) = true;
    return 0;
}

// The private key that the PEM text in source holds, or null; passphraseWanted
// tells whether it was refused for its passphrase. The error queue is emptied:
// its reasons may quote the key, which callers name by its path only. Header
// only: both ends link OpenSSL themselves, the wire library does not.
inline EVP_PKEY* readKeyWithoutPassphrase(BIO* source, bool& passphraseWanted) {
    passphraseWanted = false;
    EVP_PKEY* key =
        source ? PEM_read_bio_PrivateKey(source, nullptr, &refusePassphrase, &passphraseWanted) : nullptr;
    ERR_clear_error();
    return key;
}
