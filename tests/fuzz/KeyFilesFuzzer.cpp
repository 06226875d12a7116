#include "tunnel/KeyFiles.h"

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzScratch.h"

#include <QList>

#include <libssh/libssh.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <optional>

namespace {

const QStringList KnownErrors = { "can't open file",   "not a PuTTY SSH-2 private key",
                                  "file format error", "MAC failed",
                                  "createkey failed",  "key too large",
                                  "can't write file" };

/** Lines ended by LF, CR or CR LF, as the converter reads them. */
QList<QByteArray> splitLines(const QByteArray& text)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r') {
            ++end;
        }
        lines << text.mid(start, end - start);
        start = end + (text.mid(end, 2) == "\r\n" ? 2 : 1);
    }
    return lines;
}

QByteArray sshString(const QByteArray& bytes)
{
    const auto n = static_cast<quint32>(bytes.size());
    const char length[] = { char(n >> 24), char(n >> 16), char(n >> 8), char(n) };
    return QByteArray(length, 4) + bytes;
}

QByteArray macHex(const QList<QByteArray>& fields)
{
    static const QByteArray seed = "putty-private-key-file-mac-key";
    unsigned char key[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(seed.constData()), seed.size(), key);
    QByteArray data;
    for (const QByteArray& field : fields) {
        data += sshString(field);
    }
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(),
         key,
         sizeof key,
         reinterpret_cast<const unsigned char*>(data.constData()),
         data.size(),
         mac,
         &length);
    return QByteArray(reinterpret_cast<const char*>(mac), length).toHex();
}

/**
 * The same file with the MAC that fits its fields, or nothing when its layout is not that of a key
 * file. The fuzzer cannot forge a MAC; without this it would never reach the numbers behind it.
 */
std::optional<QByteArray> withFittingMac(const QByteArray& text)
{
    QList<QByteArray> lines = splitLines(text);
    const auto value = [&](qsizetype index, const QByteArray& key) -> std::optional<QByteArray> {
        if (index >= lines.size() || !lines[index].startsWith(key + ": ")) {
            return std::nullopt;
        }
        return lines[index].mid(key.size() + 2);
    };
    QList<QByteArray> fields;
    qsizetype at = 0;
    for (const char* key : { "PuTTY-User-Key-File-2", "Encryption", "Comment" }) {
        const auto field = value(at++, key);
        if (!field) {
            return std::nullopt;
        }
        fields << *field;
    }
    for (const char* key : { "Public-Lines", "Private-Lines" }) {
        const auto count = value(at++, key);
        bool ok = false;
        const int n = count ? count->toInt(&ok) : 0;
        if (!ok || n < 0 || n > lines.size() - at) {
            return std::nullopt;
        }
        const auto blob =
            QByteArray::fromBase64Encoding(lines.mid(at, n).join(), QByteArray::AbortOnBase64DecodingErrors);
        if (!blob) {
            return std::nullopt;
        }
        fields << *blob;
        at += n;
    }
    if (!value(at, "Private-MAC")) {
        return std::nullopt;
    }
    lines[at] = "Private-MAC: " + macHex(fields);
    return lines.join('\n');
}

void convert(const FuzzScratch& scratch, const QByteArray& text)
{
    const QByteArray previous = "previous output\n";
    if (!scratch.write(QStringLiteral("in.ppk"), text) || !scratch.write(QStringLiteral("out.pem"), previous)) {
        std::abort();
    }
    QString error;
    const bool converted =
        ConvertPpkToOpenSsh(scratch.file(QStringLiteral("in.ppk")), scratch.file(QStringLiteral("out.pem")), &error);
    const QByteArray pem = scratch.read(QStringLiteral("out.pem"));
    FuzzCheck(scratch.entries() == QStringList { "in.ppk", "out.pem" }, "nothing is written beside the output");
    if (!converted) {
        FuzzCheck(KnownErrors.contains(error), "a refused key file is reported with a known error");
        FuzzCheck(pem == previous, "a refused key file leaves the output as it was");
        return;
    }
    FuzzCheck(pem.startsWith("-----BEGIN RSA PRIVATE KEY-----\n")
                  || pem.startsWith("-----BEGIN DSA PRIVATE KEY-----\n"),
              "a converted key is a traditional PEM key");
    ssh_key key = nullptr;
    FuzzCheck(ssh_pki_import_privkey_base64(pem.constData(), nullptr, nullptr, nullptr, &key) == SSH_OK,
              "libssh reads the converted key");
    ssh_key_free(key);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const FuzzScratch scratch;
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    convert(scratch, text);
    if (const auto resigned = withFittingMac(text); resigned && *resigned != text) {
        convert(scratch, *resigned);
    }
    // The host-key text reads the same Base64 and SSH fields from a public key line.
    MakeHostKeyText(text);
    return 0;
}
