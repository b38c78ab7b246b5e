// The password cipher: passwords are stored and compared as the DES
// encryption (one 8-byte block, ECB) of their 8-byte field under the
// password key, never deciphered. Each session holds the round keys of its
// own key, so two sessions on databases with different keys never use each
// other's.
#pragma once
#include <cstdint>

struct SDCB;

constexpr int SEC_BLOCK = 8;
// The key used while no setting gives one: "TORBEK" and two zero bytes.
extern const std::uint8_t SEC_DEFAULT_KEY[SEC_BLOCK];

// Makes key the session's password key setting (read from the
// configuration by the connect); secSetPasswordKey then uses it.
void secSetPasswordKeyValue(SDCB* s, const std::uint8_t key[SEC_BLOCK]);
// Computes the session's encryption round keys from its key setting (the
// default key when none is set).
void secSetPasswordKey(SDCB* s);
// Enciphers one block with the session's round keys; the bytes are taken
// most significant first. in and out may be the same.
void secEncryptBlock(const SDCB* s, const std::uint8_t in[SEC_BLOCK], std::uint8_t out[SEC_BLOCK]);

// The standard cipher itself, for a key and a block.
void secDesSchedule(const std::uint8_t key[SEC_BLOCK], std::uint64_t sub[16]);
std::uint64_t secDesEncrypt(const std::uint64_t sub[16], std::uint64_t block);

// The stored form of a password: the text blank-padded (or cut) to 8
// characters.
void secPasswordField(const char* text, int len, std::uint8_t out[SEC_BLOCK]);
