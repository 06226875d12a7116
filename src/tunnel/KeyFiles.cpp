#include "tunnel/KeyFiles.h"

#include "app/Base64.h"

#include <QFile>
#include <QSaveFile>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/dsa.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace {

const char CantOpen[] = "can't open file";
const char NotPuttyKey[] = "not a PuTTY SSH-2 private key";
const char FormatError[] = "file format error";
const char MacFailed[] = "MAC failed";
const char CreateKeyFailed[] = "createkey failed";
const char KeyTooLarge[] = "key too large";
const char CantWrite[] = "can't write file";

// Far above any real key file; keeps a hostile input from exhausting memory.
constexpr qint64 MaxKeyFileSize = 1 << 20;
constexpr qsizetype MaxBase64Line = 64;

// OpenSSL uses no RSA modulus over 16384 bits (OPENSSL_RSA_MAX_MODULUS_BITS), and every key generator
// splits the modulus evenly between p and q. The consistency check tests p and q for primality, in
// time that grows with the cube of their size: 4 s for a 4096-bit prime here, about half a minute
// at 8192 bits, minutes beyond. A number that no usable key has is refused before that check.
constexpr int MaxRsaBits = OPENSSL_RSA_MAX_MODULUS_BITS;
constexpr int MaxRsaPrimeBits = MaxRsaBits / 2;
// DSA: OpenSSL uses no p over 10000 bits (OPENSSL_DSA_MAX_MODULUS_BITS), and q and the private x
// have at most 256 bits, the largest size DSA defines.
constexpr int MaxDsaBits = OPENSSL_DSA_MAX_MODULUS_BITS;
constexpr int MaxDsaSubgroupBits = 256;

template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* p) const
    {
        Free(p);
    }
};
template <typename T, auto Free>
using Owned = std::unique_ptr<T, Deleter<Free>>;

using Bignum = Owned<BIGNUM, BN_clear_free>;
using BignumContext = Owned<BN_CTX, BN_CTX_free>;
using ParamBuilder = Owned<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using Params = Owned<OSSL_PARAM, OSSL_PARAM_free>;
using KeyContext = Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using Key = Owned<EVP_PKEY, EVP_PKEY_free>;
using EncoderContext = Owned<OSSL_ENCODER_CTX, OSSL_ENCODER_CTX_free>;

/** Strict decoding: whole groups of four, "=" only as the padding of the last group. */
std::optional<QByteArray> decodeBase64(const QByteArray& text)
{
    // Qt would also take a last group without its padding, which these formats never write.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return std::move(decoded.decoded);
}

/** SSH wire fields (a four-byte big-endian length, then that many bytes), never past the end. */
class WireReader
{
public:
    explicit WireReader(const QByteArray& data)
        : m_data(data)
    {
    }

    std::optional<QByteArray> string()
    {
        const qsizetype left = m_data.size() - m_pos;
        if (left < 4) {
            return std::nullopt;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(m_data.constData() + m_pos);
        const quint32 length = quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
        if (length > quint64(left - 4)) {
            return std::nullopt;
        }
        QByteArray field = m_data.mid(m_pos + 4, length);
        m_pos += 4 + length;
        return field;
    }

    /** mpints read as unsigned magnitudes. */
    Bignum mpint()
    {
        const auto bytes = string();
        if (!bytes) {
            return nullptr;
        }
        return Bignum(BN_bin2bn(
            reinterpret_cast<const unsigned char*>(bytes->constData()), static_cast<int>(bytes->size()), nullptr));
    }

private:
    const QByteArray& m_data;
    qsizetype m_pos = 0;
};

/** Lines ended by LF, CR or CR LF. */
class LineReader
{
public:
    explicit LineReader(const QByteArray& text)
        : m_text(text)
    {
    }

    std::optional<QByteArray> next()
    {
        if (m_pos >= m_text.size()) {
            return std::nullopt;
        }
        qsizetype end = m_pos;
        while (end < m_text.size() && m_text[end] != '\n' && m_text[end] != '\r') {
            ++end;
        }
        QByteArray line = m_text.mid(m_pos, end - m_pos);
        m_pos = end;
        if (m_pos < m_text.size() && m_text[m_pos] == '\r') {
            ++m_pos;
        }
        if (m_pos < m_text.size() && m_text[m_pos] == '\n') {
            ++m_pos;
        }
        return line;
    }

    /** The value of a "Key: value" line, when the next line has exactly that key. */
    std::optional<QByteArray> header(const QByteArray& key)
    {
        const auto line = next();
        if (!line || !line->startsWith(key + ": ")) {
            return std::nullopt;
        }
        return line->mid(key.size() + 2);
    }

    /** A "Key: N" line followed by N lines of Base64. */
    std::optional<QByteArray> blob(const QByteArray& key)
    {
        const auto count = header(key);
        // Nine digits at most, so the count fits; fewer lines than that are left anyway.
        if (!count || count->isEmpty() || count->size() > 9
            || !std::all_of(count->begin(), count->end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        QByteArray text;
        for (int i = count->toInt(); i > 0; --i) {
            const auto line = next();
            if (!line || line->size() > MaxBase64Line || line->size() % 4 != 0) {
                return std::nullopt;
            }
            text += *line;
        }
        return decodeBase64(text);
    }

private:
    const QByteArray& m_text;
    qsizetype m_pos = 0;
};

struct PuttyKey {
    QByteArray type;
    QByteArray publicBlob;
    QByteArray privateBlob;
};

QByteArray sshString(const QByteArray& bytes)
{
    const auto n = static_cast<quint32>(bytes.size());
    const char length[] = { char(n >> 24), char(n >> 16), char(n >> 8), char(n) };
    return QByteArray(length, 4) + bytes;
}

QByteArray macHex(const QByteArray& type,
                  const QByteArray& encryption,
                  const QByteArray& comment,
                  const QByteArray& publicBlob,
                  const QByteArray& privateBlob)
{
    static const QByteArray MacKeySeed = "putty-private-key-file-mac-key";
    unsigned char macKey[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(MacKeySeed.constData()), MacKeySeed.size(), macKey);
    const QByteArray data =
        sshString(type) + sshString(encryption) + sshString(comment) + sshString(publicBlob) + sshString(privateBlob);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    if (!HMAC(EVP_sha1(),
              macKey,
              sizeof macKey,
              reinterpret_cast<const unsigned char*>(data.constData()),
              data.size(),
              mac,
              &macLength)) {
        return {};
    }
    return QByteArray(reinterpret_cast<const char*>(mac), macLength).toHex();
}

/** The parsed file, or the text of what went wrong. */
std::optional<PuttyKey> loadPuttyKey(const QByteArray& text, const char** error)
{
    LineReader lines(text);
    const auto type = lines.header("PuTTY-User-Key-File-2");
    if (!type) {
        *error = NotPuttyKey;
        return std::nullopt;
    }
    *error = FormatError;
    if (*type != "ssh-rsa" && *type != "ssh-dss") {
        return std::nullopt;
    }
    const auto encryption = lines.header("Encryption");
    if (!encryption || *encryption != "none") {
        return std::nullopt;
    }
    const auto comment = lines.header("Comment");
    if (!comment) {
        return std::nullopt;
    }
    const auto publicBlob = lines.blob("Public-Lines");
    if (!publicBlob) {
        return std::nullopt;
    }
    const auto privateBlob = lines.blob("Private-Lines");
    if (!privateBlob) {
        return std::nullopt;
    }
    const auto mac = lines.header("Private-MAC");
    if (!mac) {
        return std::nullopt;
    }
    if (*mac != macHex(*type, *encryption, *comment, *publicBlob, *privateBlob)) {
        *error = MacFailed;
        return std::nullopt;
    }
    return PuttyKey { *type, *publicBlob, *privateBlob };
}

/** Reads count mpints; empty when a length field claims more than is left. */
std::vector<Bignum> readMpints(WireReader& reader, int count)
{
    std::vector<Bignum> values;
    for (int i = 0; i < count; ++i) {
        Bignum value = reader.mpint();
        if (!value) {
            return {};
        }
        values.push_back(std::move(value));
    }
    return values;
}

Key keyFromParams(const char* algorithm, OSSL_PARAM_BLD* builder)
{
    const Params params(OSSL_PARAM_BLD_to_param(builder));
    const KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, algorithm, nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) <= 0
        || EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_KEYPAIR, params.get()) <= 0) {
        return nullptr;
    }
    return Key(key);
}

Key makeRsaKey(const std::vector<Bignum>& pub, const std::vector<Bignum>& priv)
{
    const BIGNUM *e = pub[0].get(), *n = pub[1].get();
    const BIGNUM *d = priv[0].get(), *p = priv[1].get(), *q = priv[2].get(), *iqmp = priv[3].get();
    const BignumContext context(BN_CTX_new());
    const Bignum pMinus1(BN_dup(p)), qMinus1(BN_dup(q)), dmp1(BN_new()), dmq1(BN_new());
    if (!context || !pMinus1 || !qMinus1 || !dmp1 || !dmq1 || !BN_sub_word(pMinus1.get(), 1)
        || !BN_sub_word(qMinus1.get(), 1) || !BN_mod(dmp1.get(), d, pMinus1.get(), context.get())
        || !BN_mod(dmq1.get(), d, qMinus1.get(), context.get())) {
        return nullptr;
    }
    const ParamBuilder builder(OSSL_PARAM_BLD_new());
    if (!builder || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n)
        || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e)
        || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_D, d)
        || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, p)
        || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, q)
        || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, dmp1.get())
        || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, dmq1.get())
        || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, iqmp)) {
        return nullptr;
    }
    return keyFromParams("RSA", builder.get());
}

Key makeDsaKey(const std::vector<Bignum>& pub, const std::vector<Bignum>& priv)
{
    const ParamBuilder builder(OSSL_PARAM_BLD_new());
    if (!builder || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_FFC_P, pub[0].get())
        || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_FFC_Q, pub[1].get())
        || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_FFC_G, pub[2].get())
        || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, pub[3].get())
        || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv[0].get())) {
        return nullptr;
    }
    return keyFromParams("DSA", builder.get());
}

/** For RSA the classic check that d, p, q and iqmp agree with n and e; for DSA that y = g^x mod p. */
bool isConsistent(EVP_PKEY* key)
{
    const KeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    return context && EVP_PKEY_pairwise_check(context.get()) == 1;
}

/** The traditional per-algorithm DER (PKCS #1 for RSA) in PEM armour with 64-character lines. */
QByteArray traditionalPem(EVP_PKEY* key, const char* label)
{
    const EncoderContext encoder(OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_KEYPAIR, "DER", "type-specific", nullptr));
    unsigned char* der = nullptr;
    size_t derLength = 0;
    if (!encoder || OSSL_ENCODER_to_data(encoder.get(), &der, &derLength) != 1) {
        return {};
    }
    const std::string base64 = Base64EncodeText({ der, derLength });
    OPENSSL_clear_free(der, derLength);
    QByteArray pem = QByteArray("-----BEGIN ") + label + " PRIVATE KEY-----\n";
    for (size_t i = 0; i < base64.size(); i += MaxBase64Line) {
        pem += QByteArray::fromStdString(base64.substr(i, MaxBase64Line)) + '\n';
    }
    return pem + "-----END " + label + " PRIVATE KEY-----\n";
}

bool fitsIn(const std::vector<Bignum>& numbers, std::initializer_list<int> maxBits)
{
    size_t i = 0;
    for (const int bits : maxBits) {
        if (BN_num_bits(numbers[i++].get()) > bits) {
            return false;
        }
    }
    return true;
}

/** Whether every number has a size that some usable key has; see MaxRsaBits and MaxDsaBits. */
bool hasUsableSizes(bool rsa, const std::vector<Bignum>& pub, const std::vector<Bignum>& priv)
{
    if (rsa) {
        // e, n; d, p, q, iqmp
        return fitsIn(pub, { MaxRsaBits, MaxRsaBits })
               && fitsIn(priv, { MaxRsaBits, MaxRsaPrimeBits, MaxRsaPrimeBits, MaxRsaPrimeBits });
    }
    // p, q, g, y; x
    return fitsIn(pub, { MaxDsaBits, MaxDsaSubgroupBits, MaxDsaBits, MaxDsaBits })
           && fitsIn(priv, { MaxDsaSubgroupBits });
}

/** The PEM text of the key, or the text of what went wrong. */
QByteArray convert(const PuttyKey& putty, const char** error)
{
    const bool rsa = putty.type == "ssh-rsa";
    WireReader pubReader(putty.publicBlob);
    WireReader privReader(putty.privateBlob);
    const auto blobType = pubReader.string();
    const auto pub = readMpints(pubReader, rsa ? 2 : 4);
    const auto priv = readMpints(privReader, rsa ? 4 : 1);
    if (blobType != putty.type || pub.empty() || priv.empty()) {
        *error = FormatError;
        return {};
    }
    if (!hasUsableSizes(rsa, pub, priv)) {
        *error = KeyTooLarge;
        return {};
    }
    *error = CreateKeyFailed;
    const Key key = rsa ? makeRsaKey(pub, priv) : makeDsaKey(pub, priv);
    if (!key || !isConsistent(key.get())) {
        return {};
    }
    return traditionalPem(key.get(), rsa ? "RSA" : "DSA");
}

bool fail(QString* error, const char* text)
{
    if (error) {
        *error = QString::fromLatin1(text);
    }
    return false;
}

} // namespace

bool ConvertPpkToOpenSsh(const QString& inputPath, const QString& outputPath, QString* error)
{
    QFile input(inputPath);
    if (!input.open(QIODevice::ReadOnly)) {
        return fail(error, CantOpen);
    }
    const QByteArray text = input.read(MaxKeyFileSize + 1);
    if (text.size() > MaxKeyFileSize) {
        return fail(error, FormatError);
    }
    const char* problem = nullptr;
    const auto key = loadPuttyKey(text, &problem);
    if (!key) {
        return fail(error, problem);
    }
    const QByteArray pem = convert(*key, &problem);
    if (pem.isEmpty()) {
        return fail(error, problem);
    }

    QSaveFile output(outputPath);
    if (!output.open(QIODevice::WriteOnly) || !output.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || output.write(pem) != pem.size() || !output.commit()) {
        return fail(error, CantWrite);
    }
    return true;
}

QByteArray MakeHostKeyText(const QByteArray& openSshPublicKey)
{
    const qsizetype start = openSshPublicKey.indexOf(' ');
    if (start < 0) {
        return {};
    }
    qsizetype end = start + 1;
    while (end < openSshPublicKey.size() && !QByteArrayView(" \t\r\n").contains(openSshPublicKey[end])) {
        ++end;
    }
    const auto blob = decodeBase64(openSshPublicKey.mid(start + 1, end - start - 1));
    if (!blob) {
        return {};
    }
    WireReader reader(*blob);
    const auto type = reader.string();
    auto e = reader.string();
    auto n = reader.string();
    if (!type || !e || !n) {
        return {};
    }
    for (QByteArray* value : { &*e, &*n }) {
        if (value->startsWith('\0')) {
            value->remove(0, 1);
        }
    }
    return "0x" + e->toHex() + ",0x" + n->toHex();
}
