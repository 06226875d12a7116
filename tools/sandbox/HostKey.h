#pragma once

#include <string>

/**
 * The server list's form of an RSA host key: "0x" + hex of e + ",0x" + hex of n, from the mpint bytes of the
 * key blob with a leading zero byte left out.
 * @param publicKeyLine the content of an OpenSSH .pub file ("ssh-rsa BASE64 [comment]")
 * @throws std::runtime_error when it holds no RSA public key
 */
std::string hostKeyText(const std::string& publicKeyLine);
