/*
 * Tests two conversions: ConvertPpkToOpenSsh, from an unencrypted PuTTY version 2 key file to an
 * OpenSSH PEM file, and MakeHostKeyText, from an OpenSSH public key line to hex numbers. Good
 * results are compared with fixture files and with what libssh, OpenSSL and ssh-keygen read from
 * the keys. Bad key files are made from fixtures, either by changing the text or by taking it
 * apart with parsePpk, editing a blob and writing it with ppkText, whose fresh MAC lets the edit
 * reach the checks behind the MAC.
 */
#include "tunnel/KeyFiles.h"

#include "app/Base64.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtEndian>

#include <gtest/gtest.h>
#include <libssh/libssh.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

QString keyPath(const QString& name)
{
    return QStringLiteral(SVO_TEST_DATA_DIR "/keys/") + name;
}

QByteArray readKey(const QString& name)
{
    QFile in(keyPath(name));
    // A function that returns a value cannot use the ASSERT macros, so a missing fixture is
    // recorded as a failure and empty bytes go on to the caller.
    EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << name.toStdString();
    return in.readAll();
}

const QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QFileDevice::Permissions unixPermissions(const QString& path)
{
    // Qt reports the owner's rights twice, as user and as owner.
    return QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

/** Runs a tool to the end and gives its standard output; the test fails unless it exits with 0. */
QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // A tool that tries to read standard input gets its end at once instead of waiting until the
    // time runs out.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

/** "type base64" of an OpenSSH public key line, without the comment. */
QByteArray typeAndKey(const QByteArray& line)
{
    const QList<QByteArray> words = line.trimmed().split(' ');
    return words.value(0) + ' ' + words.value(1);
}

/** A literal's bytes, zero bytes included. */
template <size_t N>
QByteArray bytes(const char (&literal)[N])
{
    // N counts the closing zero byte that the compiler adds: "\x01\x00\x01" has N 4 and gives 3
    // bytes.
    return QByteArray(literal, N - 1);
}

// Writes the SSH string format, a four-byte length with the high byte first and then the content:
// "ssh-rsa" becomes 00 00 00 07 and its seven letters. The MAC data, the key blobs and the
// hand-made host keys are built from this.
QByteArray sshString(const QByteArray& content)
{
    const auto n = static_cast<quint32>(content.size());
    const char length[] = { char(n >> 24), char(n >> 16), char(n >> 8), char(n) };
    return QByteArray(length, 4) + content;
}

// Undoes sshJoin. A length that claims more than is left gives a shortened field and ends the
// loop, and up to three stray bytes at the end are dropped, so it suits whole fixture blobs and
// not the checking of broken ones.
QList<QByteArray> sshFields(const QByteArray& blob)
{
    QList<QByteArray> fields;
    for (qsizetype at = 0; at + 4 <= blob.size();) {
        const qsizetype length = qFromBigEndian<quint32>(blob.constData() + at);
        fields << blob.mid(at + 4, length);
        at += 4 + length;
    }
    return fields;
}

QByteArray sshJoin(const QList<QByteArray>& fields)
{
    QByteArray blob;
    for (const QByteArray& field : fields) {
        blob += sshString(field);
    }
    return blob;
}

QByteArray base64(const QByteArray& data)
{
    return QByteArray::fromStdString(
        Base64EncodeText({ reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()) }));
}

/** What a key file holds, to write it again with changes and a MAC that fits them. */
struct PpkParts {
    QByteArray type;
    QByteArray encryption;
    QByteArray comment;
    // Both blobs are kept decoded, as the MAC is taken over their bytes and not over the Base64
    // text.
    QByteArray publicBlob;
    QByteArray privateBlob;
};

PpkParts parsePpk(const QByteArray& text)
{
    const QList<QByteArray> lines = text.split('\n');
    const auto value = [&](qsizetype i) { return lines.value(i).mid(lines.value(i).indexOf(": ") + 2); };
    const auto decode = [](const QList<QByteArray>& base64Lines) {
        return QByteArray::fromBase64(base64Lines.join(), QByteArray::AbortOnBase64DecodingErrors);
    };
    const qsizetype publicCount = value(3).toInt();
    const qsizetype privateAt = 4 + publicCount;
    return { value(0),
             value(1),
             value(2),
             decode(lines.mid(4, publicCount)),
             decode(lines.mid(privateAt + 1, value(privateAt).toInt())) };
}

// The MAC is HMAC-SHA1 over five SSH strings, under a key that is the SHA-1 of a fixed text; for
// an encrypted file PuTTY would add the passphrase to that text. The length in front of each part
// keeps the borders between parts covered as well. The result is 40 lower-case hex digits, the
// case that the conversion insists on.
QByteArray macOf(const PpkParts& parts)
{
    const QByteArray seed = "putty-private-key-file-mac-key";
    unsigned char key[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(seed.constData()), seed.size(), key);
    const QByteArray data = sshString(parts.type) + sshString(parts.encryption) + sshString(parts.comment)
                            + sshString(parts.publicBlob) + sshString(parts.privateBlob);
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

QByteArray ppkText(const PpkParts& parts)
{
    const auto lines = [](const QByteArray& blob) {
        const QByteArray text = base64(blob);
        // Rounds up to whole lines of 64 characters: 64 give 1, 68 give 2, and an empty blob gives
        // 0 lines.
        QByteArray out = QByteArray::number((text.size() + 63) / 64) + '\n';
        for (qsizetype i = 0; i < text.size(); i += 64) {
            out += text.mid(i, 64) + '\n';
        }
        return out;
    };
    return "PuTTY-User-Key-File-2: " + parts.type + "\nEncryption: " + parts.encryption + "\nComment: " + parts.comment
           + "\nPublic-Lines: " + lines(parts.publicBlob) + "Private-Lines: " + lines(parts.privateBlob)
           + "Private-MAC: " + macOf(parts) + '\n';
}

/** An edit of the fixture's blobs, written back with a matching MAC so that only the edit is at fault. */
std::function<QByteArray(QByteArray)> withValidMac(std::function<void(PpkParts&)> edit)
{
    return [edit](const QByteArray& text) {
        PpkParts parts = parsePpk(text);
        edit(parts);
        return ppkText(parts);
    };
}

// Edits the fields of the private blob: d, p, q and iqmp for RSA, x for DSA. The index is a bounds
// check for the highest field that the edit touches; the edit picks its fields itself, as the swap
// of 1 and 2 with index 2 shows.
std::function<void(PpkParts&)> editPrivateField(int index, std::function<void(QList<QByteArray>&)> edit)
{
    return [index, edit](PpkParts& parts) {
        QList<QByteArray> fields = sshFields(parts.privateBlob);
        ASSERT_GT(fields.size(), index);
        edit(fields);
        parts.privateBlob = sshJoin(fields);
    };
}

// Changes the number by one and keeps its length, so the blob still parses and the fault lies in
// the value. The field must not be empty.
void flipLastBit(QByteArray& field)
{
    field.back() = char(field.back() ^ 1);
}

/** The mpint of 2^(bits - 1) + 1: odd, and exactly bits long. */
QByteArray numberOfBits(int bits)
{
    QByteArray magnitude((bits + 7) / 8, '\0');
    // For 8193 bits there are 1025 bytes and the first is 1 << 0; for 8192 there are 1024 and the
    // first is 1 << 7.
    magnitude[0] = char(1 << ((bits - 1) % 8));
    magnitude.back() = char(magnitude.back() | 1);
    // An mpint is signed, so a number whose top bit is set needs a zero byte in front to stay
    // positive; it is added for 8192 bits but not for 8193.
    return (magnitude[0] & 0x80) ? '\0' + magnitude : magnitude;
}

QByteArray replaced(QByteArray text, const QByteArray& before, const QByteArray& after)
{
    // Points at the edit itself when a fixture no longer holds the text, instead of passing on an
    // unedited file unnoticed.
    EXPECT_TRUE(text.contains(before)) << before.toStdString();
    return text.replace(before, after);
}

/** Moves the first count characters of the second public line to the end of the first. */
QByteArray lengthenFirstPublicLine(const QByteArray& text, int count)
{
    QList<QByteArray> lines = text.split('\n');
    lines[4] += lines[5].left(count);
    lines[5].remove(0, count);
    return lines.join('\n');
}

/** Splits the first public line in two at a character position and counts one line more. */
QByteArray splitFirstPublicLine(const QByteArray& text, int at)
{
    QList<QByteArray> lines = text.split('\n');
    // The tail is inserted before the first line is cut, as it is taken from there. A cut at 62
    // gives lines of 62 and 2 characters, neither a multiple of 4, while the joined text still
    // decodes.
    lines.insert(5, lines[4].mid(at));
    lines[4].truncate(at);
    // "Public-Lines: " has 14 characters, so mid(14) is the count; without the raise from 6 to 7
    // the file would be at fault for its count instead.
    lines[3] = "Public-Lines: " + QByteArray::number(lines[3].mid(14).toInt() + 1);
    return lines.join('\n');
}

const QStringList AllErrors = { "can't open file",   "not a PuTTY SSH-2 private key",
                                "file format error", "MAC failed",
                                "createkey failed",  "key too large",
                                "can't write file" };

// The parameter is the base name of a key with .ppk, .pem and .pub files. GoogleTest makes a new
// fixture object for each test, so each has a folder of its own.
class ConvertFixture : public testing::TestWithParam<const char*>
{
protected:
    QString name() const { return QString::fromLatin1(GetParam()); }

    /** Converts the fixture's key file into out.pem in dir, expecting success. */
    QByteArray convert()
    {
        QString error;
        EXPECT_TRUE(ConvertPpkToOpenSsh(keyPath(name() + ".ppk"), dir.file("out.pem"), &error)) << error.toStdString();
        return dir.read("out.pem");
    }

    TempDir dir;
};

TEST_P(ConvertFixture, GivesBackTheOriginalPemAsOwnerOnlyFile)
{
    const QByteArray original = readKey(name() + ".pem");
    EXPECT_EQ(convert().toStdString(), original.toStdString());
    EXPECT_EQ(unixPermissions(dir.file("out.pem")), OwnerOnly);

    // A second conversion replaces the first, a readable file, with the same bytes and owner-only rights.
    ASSERT_TRUE(
        QFile::setPermissions(dir.file("out.pem"), OwnerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    EXPECT_EQ(convert().toStdString(), original.toStdString());
    EXPECT_EQ(unixPermissions(dir.file("out.pem")), OwnerOnly);
    // No temporary file may be left beside the output.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { "out.pem" });
}

TEST_P(ConvertFixture, LibsshReadsTheOriginalPublicKey)
{
    const QByteArray pem = convert();
    ssh_key key = nullptr;
    // The null arguments are the passphrase, a callback and its data: the converted key is not
    // encrypted.
    ASSERT_EQ(ssh_pki_import_privkey_base64(pem.constData(), nullptr, nullptr, nullptr, &key), SSH_OK);
    ssh_key publicKey = nullptr;
    ASSERT_EQ(ssh_pki_export_privkey_to_pubkey(key, &publicKey), SSH_OK);
    char* text = nullptr;
    ASSERT_EQ(ssh_pki_export_pubkey_base64(publicKey, &text), SSH_OK);
    // Copies the text before it is freed, in the "type base64" form that typeAndKey gives for the
    // .pub file.
    const QByteArray got = QByteArray(ssh_key_type_to_char(ssh_key_type(publicKey))) + ' ' + text;
    ssh_string_free_char(text);
    ssh_key_free(publicKey);
    ssh_key_free(key);
    EXPECT_EQ(got.toStdString(), typeAndKey(readKey(name() + ".pub")).toStdString());
}

TEST_P(ConvertFixture, SshKeygenDerivesTheOriginalPublicKey)
{
    convert();
    // With -y the tool works out the public key from the private one. It refuses a private key
    // file that others may read, so this needs the owner-only rights as well.
    const QByteArray derived = run("ssh-keygen", { "-y", "-f", dir.file("out.pem") });
    EXPECT_EQ(typeAndKey(derived).toStdString(), typeAndKey(readKey(name() + ".pub")).toStdString());
}

INSTANTIATE_TEST_SUITE_P(Keys, ConvertFixture, testing::Values("rsa2048", "rsa1028e3", "dsa1024"));

TEST(ConvertPpkToOpenSsh, ReadsEveryLineEnd)
{
    const QByteArray text = readKey("rsa2048.ppk");
    const QByteArray original = readKey("rsa2048.pem");
    // Each replace works on a copy, since it changes the array in place. The mixed row ends the
    // encryption line with CR and the comment line with CR LF, keeps LF elsewhere and chops the
    // final one.
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        { "CR LF", QByteArray(text).replace("\n", "\r\n") },
        { "CR", QByteArray(text).replace('\n', '\r') },
        { "mixed, none after the MAC",
          QByteArray(text).replace("none\n", "none\r").replace("fixture\n", "fixture\r\n").chopped(1) },
    };
    for (const auto& [name, input] : cases) {
        SCOPED_TRACE(name);
        TempDir dir;
        ASSERT_TRUE(dir.write("in.ppk", input));
        QString error;
        EXPECT_TRUE(ConvertPpkToOpenSsh(dir.file("in.ppk"), dir.file("out.pem"), &error)) << error.toStdString();
        EXPECT_EQ(dir.read("out.pem").toStdString(), original.toStdString());
    }
}

TEST(ConvertPpkToOpenSsh, OurRebuildOfAFixtureIsByteForByteWhatPuttygenWrote)
{
    // Vouches for the helpers that give the edited files below a matching MAC.
    for (const char* name : { "rsa2048.ppk", "rsa1028e3.ppk", "dsa1024.ppk" }) {
        SCOPED_TRACE(name);
        const QByteArray text = readKey(name);
        EXPECT_EQ(ppkText(parsePpk(text)).toStdString(), text.toStdString());
    }
}

TEST(ConvertPpkToOpenSsh, RefusesBadFilesAndKeepsThePreviousOutput)
{
    struct Case {
        const char* name;
        const char* fixture;
        std::function<QByteArray(QByteArray)> edit;
        const char* error;
    };
    const auto same = [](const QByteArray& text) { return text; };
    // Rows that put a number just beyond a limit expect "key too large", and rows at the limit
    // expect "createkey failed": the size passes, and the altered number then fails the check of
    // the key itself. So 8193 bits of p are too large and 8192 are checked, and likewise 16385 and
    // 16384 bits of modulus.
    const std::vector<Case> cases = {
        { "empty file",
          "rsa2048.ppk",
          [](const QByteArray&) { return QByteArray(); },
          "not a PuTTY SSH-2 private key" },
        { "OpenSSH PEM key", "rsa2048.pem", same, "not a PuTTY SSH-2 private key" },
        { "version 3", "rsa2048-v3.ppk", same, "not a PuTTY SSH-2 private key" },
        { "version 1",
          "rsa2048.ppk",
          [](const QByteArray& t) { return replaced(t, "Key-File-2", "Key-File-1"); },
          "not a PuTTY SSH-2 private key" },
        { "no blank after the first colon",
          "rsa2048.ppk",
          [](const QByteArray& t) { return replaced(t, "File-2: ", "File-2:"); },
          "not a PuTTY SSH-2 private key" },
        { "encrypted", "rsa2048-encrypted.ppk", same, "file format error" },
        { "Ed25519 key", "ed25519.ppk", same, "file format error" },
        { "unknown key type",
          "rsa2048.ppk",
          [](const QByteArray& t) { return replaced(t, "File-2: ssh-rsa", "File-2: ssh-rsb"); },
          "file format error" },
        { "no blank after a later colon",
          "rsa2048.ppk",
          [](const QByteArray& t) { return replaced(t, "Encryption: ", "Encryption:"); },
          "file format error" },
        { "68-character Base64 line",
          "rsa2048.ppk",
          [](const QByteArray& t) { return lengthenFirstPublicLine(t, 4); },
          "file format error" },
        { "Base64 lines not a multiple of 4",
          "rsa2048.ppk",
          [](const QByteArray& t) { return splitFirstPublicLine(t, 62); },
          "file format error" },
        { "character outside Base64",
          "rsa2048.ppk",
          [](const QByteArray& t) { return replaced(t, "\nAAAAB3", "\n*AAAB3"); },
          "file format error" },
        { "more public lines counted than present",
          "rsa2048.ppk",
          [](const QByteArray& t) { return replaced(t, "Public-Lines: 6", "Public-Lines: 7"); },
          "file format error" },
        { "line count not a number",
          "rsa2048.ppk",
          [](const QByteArray& t) { return replaced(t, "Public-Lines: 6", "Public-Lines: +6"); },
          "file format error" },
        { "ends inside the private lines",
          "rsa2048.ppk",
          [](const QByteArray& t) { return t.left(t.indexOf("Private-MAC") - 70); },
          "file format error" },
        { "no MAC line",
          "rsa2048.ppk",
          [](const QByteArray& t) { return t.left(t.indexOf("Private-MAC")); },
          "file format error" },
        { "Private-Hash",
          "rsa2048.ppk",
          [](const QByteArray& t) { return replaced(t, "Private-MAC", "Private-Hash"); },
          "file format error" },
        { "larger than any key file",
          "rsa2048.ppk",
          [](const QByteArray& t) { return replaced(t, "rsa fixture", QByteArray(1 << 20, 'x')); },
          "file format error" },
        { "MAC of other data",
          "rsa2048.ppk",
          [](const QByteArray& t) {
              QByteArray edited = t;
              const qsizetype digit = t.indexOf("Private-MAC: ") + 13;
              // Picks another digit that is still valid lower-case hex, so the MAC is well formed
              // and merely wrong.
              edited[digit] = t[digit] == '0' ? '1' : '0';
              return edited;
          },
          "MAC failed" },
        { "upper-case MAC",
          "rsa2048.ppk",
          [](const QByteArray& t) {
              const qsizetype at = t.indexOf("Private-MAC: ") + 13;
              return t.left(at) + t.mid(at).toUpper();
          },
          "MAC failed" },
        { "comment changed",
          "rsa2048.ppk",
          [](const QByteArray& t) { return replaced(t, "rsa fixture", "rsa fixturf"); },
          "MAC failed" },
        { "RSA d changed",
          "rsa2048.ppk",
          withValidMac(editPrivateField(0, [](QList<QByteArray>& f) { flipLastBit(f[0]); })),
          "createkey failed" },
        { "RSA iqmp changed",
          "rsa2048.ppk",
          withValidMac(editPrivateField(3, [](QList<QByteArray>& f) { flipLastBit(f[3]); })),
          "createkey failed" },
        { "RSA p and q swapped",
          "rsa2048.ppk",
          withValidMac(editPrivateField(2, [](QList<QByteArray>& f) { f.swapItemsAt(1, 2); })),
          "createkey failed" },
        { "DSA x changed",
          "dsa1024.ppk",
          withValidMac(editPrivateField(0, [](QList<QByteArray>& f) { flipLastBit(f[0]); })),
          "createkey failed" },
        // Sizes: OpenSSL would spend seconds to minutes testing a huge p for primality.
        { "RSA p of 20000 bits",
          "rsa2048.ppk",
          withValidMac(editPrivateField(1, [](QList<QByteArray>& f) { f[1] = numberOfBits(20000); })),
          "key too large" },
        { "RSA p of 8193 bits",
          "rsa2048.ppk",
          withValidMac(editPrivateField(1, [](QList<QByteArray>& f) { f[1] = numberOfBits(8193); })),
          "key too large" },
        { "RSA p of 8192 bits is checked",
          "rsa2048.ppk",
          withValidMac(editPrivateField(1, [](QList<QByteArray>& f) { f[1] = numberOfBits(8192); })),
          "createkey failed" },
        { "RSA iqmp of 8193 bits",
          "rsa2048.ppk",
          withValidMac(editPrivateField(3, [](QList<QByteArray>& f) { f[3] = numberOfBits(8193); })),
          "key too large" },
        { "RSA d of 16385 bits",
          "rsa2048.ppk",
          withValidMac(editPrivateField(0, [](QList<QByteArray>& f) { f[0] = numberOfBits(16385); })),
          "key too large" },
        { "RSA modulus of 16385 bits",
          "rsa2048.ppk",
          withValidMac([](PpkParts& p) {
              QList<QByteArray> fields = sshFields(p.publicBlob);
              // The public fields of an RSA key are type, e and n, so index 2 is the modulus.
              fields[2] = numberOfBits(16385);
              p.publicBlob = sshJoin(fields);
          }),
          "key too large" },
        { "RSA modulus of 16384 bits is checked",
          "rsa2048.ppk",
          withValidMac([](PpkParts& p) {
              QList<QByteArray> fields = sshFields(p.publicBlob);
              fields[2] = numberOfBits(16384);
              p.publicBlob = sshJoin(fields);
          }),
          "createkey failed" },
        { "DSA q of 257 bits",
          "dsa1024.ppk",
          withValidMac([](PpkParts& p) {
              QList<QByteArray> fields = sshFields(p.publicBlob);
              // The public fields of a DSA key start with type, p and q.
              fields[2] = numberOfBits(257);
              p.publicBlob = sshJoin(fields);
          }),
          "key too large" },
        { "DSA p of 10001 bits",
          "dsa1024.ppk",
          withValidMac([](PpkParts& p) {
              QList<QByteArray> fields = sshFields(p.publicBlob);
              fields[1] = numberOfBits(10001);
              p.publicBlob = sshJoin(fields);
          }),
          "key too large" },
        { "DSA x of 257 bits",
          "dsa1024.ppk",
          withValidMac(editPrivateField(0, [](QList<QByteArray>& f) { f[0] = numberOfBits(257); })),
          "key too large" },
        { "public blob of another key type",
          "rsa2048.ppk",
          withValidMac([](PpkParts& p) { p.publicBlob.replace(4, 7, "ssh-dss"); }),
          "file format error" },
        { "public blob ends inside n",
          "rsa2048.ppk",
          withValidMac([](PpkParts& p) { p.publicBlob.chop(1); }),
          "file format error" },
        { "private length field claims 4 GiB",
          "rsa2048.ppk",
          withValidMac([](PpkParts& p) { p.privateBlob.replace(0, 4, "\xff\xff\xff\xff"); }),
          "file format error" },
        { "DSA private blob empty",
          "dsa1024.ppk",
          withValidMac([](PpkParts& p) { p.privateBlob.clear(); }),
          "file format error" },
    };
    const QByteArray previous = "previous output\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_TRUE(dir.write("in.ppk", c.edit(readKey(c.fixture))));
        ASSERT_TRUE(dir.write("out.pem", previous));
        QString error;
        EXPECT_FALSE(ConvertPpkToOpenSsh(dir.file("in.ppk"), dir.file("out.pem"), &error));
        EXPECT_EQ(error.toStdString(), c.error);
        EXPECT_EQ(dir.read("out.pem").toStdString(), previous.toStdString());
        // Also catches a temporary file left behind after a refusal.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList { "in.ppk", "out.pem" }));
    }
}

TEST(ConvertPpkToOpenSsh, EveryCutOfAKeyFileFailsCleanly)
{
    const QByteArray text = readKey("dsa1024.ppk");
    TempDir dir;
    ASSERT_TRUE(dir.write("out.pem", "previous"));
    // Stops before the cut that removes just the final line feed, because a file without it is
    // complete and converts. The longest text tried lacks the line feed and the last MAC digit.
    for (qsizetype length = 0; length < text.size() - 1; ++length) {
        SCOPED_TRACE(length);
        ASSERT_TRUE(dir.write("in.ppk", text.left(length)));
        QString error;
        // ASSERT ends the test at the first bad length, where EXPECT could repeat the failure for
        // many more.
        ASSERT_FALSE(ConvertPpkToOpenSsh(dir.file("in.ppk"), dir.file("out.pem"), &error));
        // Which error comes depends on where the cut falls, so any known text will do.
        ASSERT_TRUE(AllErrors.contains(error)) << error.toStdString();
        ASSERT_EQ(dir.read("out.pem").toStdString(), "previous");
    }
}

TEST(ConvertPpkToOpenSsh, ReportsFilesItCannotOpenOrWrite)
{
    TempDir dir;
    // The folder gets a file so that the end of the test can show that using it as output left its
    // content alone.
    ASSERT_TRUE(dir.write("folder/previous", "x"));
    const QString key = keyPath("rsa2048.ppk");
    const std::vector<std::tuple<const char*, QString, QString, const char*>> cases = {
        { "missing input", dir.file("missing.ppk"), dir.file("out.pem"), "can't open file" },
        { "input is a folder", dir.file("folder"), dir.file("out.pem"), "can't open file" },
        { "output in a missing folder", key, dir.file("missing/out.pem"), "can't write file" },
        { "output is a folder", key, dir.file("folder"), "can't write file" },
    };
    for (const auto& [name, input, output, expected] : cases) {
        SCOPED_TRACE(name);
        QString error;
        EXPECT_FALSE(ConvertPpkToOpenSsh(input, output, &error));
        EXPECT_EQ(error.toStdString(), expected);
        EXPECT_FALSE(dir.exists("out.pem"));
    }
    EXPECT_EQ(QDir(dir.file("folder")).entryList(QDir::Files), QStringList { "previous" });
    EXPECT_FALSE(ConvertPpkToOpenSsh(dir.file("missing.ppk"), dir.file("out.pem"))) << "works without an error text";
}

/** "0x" and the lower-case hex of the exponent, ",0x" and that of the modulus, as OpenSSL reads the .pub file. */
QByteArray hostKeyTextByOpenSsl(const QString& publicKeyFile)
{
    // Writes the key in the PKCS#1 form, hence the header checked next; its decoding is left to
    // OpenSSL so that the expected value does not rest on the code under test.
    const QByteArray pem = run("ssh-keygen", { "-e", "-m", "PEM", "-f", publicKeyFile });
    EXPECT_TRUE(pem.startsWith("-----BEGIN RSA PUBLIC KEY-----")) << pem.toStdString();
    EVP_PKEY* key = nullptr;
    // The decoder keeps the address of key and fills it during OSSL_DECODER_from_data; it stays
    // null when decoding fails, which the check below turns into an empty result.
    OSSL_DECODER_CTX* decoder =
        OSSL_DECODER_CTX_new_for_pkey(&key, "PEM", nullptr, "RSA", EVP_PKEY_PUBLIC_KEY, nullptr, nullptr);
    const auto* data = reinterpret_cast<const unsigned char*>(pem.constData());
    size_t length = pem.size();
    EXPECT_EQ(OSSL_DECODER_from_data(decoder, &data, &length), 1);
    OSSL_DECODER_CTX_free(decoder);
    if (!key) {
        ADD_FAILURE() << "OpenSSL cannot read " << pem.toStdString();
        return {};
    }
    QByteArray text;
    for (const char* name : { OSSL_PKEY_PARAM_RSA_E, OSSL_PKEY_PARAM_RSA_N }) {
        BIGNUM* value = nullptr;
        EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &value), 1);
        // BN_num_bytes counts no leading zero bytes, so 65537 takes three bytes and prints as
        // 010001, and a modulus has no sign byte in front.
        QByteArray magnitude(BN_num_bytes(value), '\0');
        BN_bn2bin(value, reinterpret_cast<unsigned char*>(magnitude.data()));
        BN_free(value);
        text += (text.isEmpty() ? "0x" : ",0x") + magnitude.toHex();
    }
    EVP_PKEY_free(key);
    return text;
}

TEST(MakeHostKeyText, MatchesTheNumbersOpenSslReadsFromTheFixtures)
{
    for (const char* name : { "rsa2048.pub", "rsa1028e3.pub" }) {
        SCOPED_TRACE(name);
        const QByteArray expected = hostKeyTextByOpenSsl(keyPath(name));
        EXPECT_EQ(MakeHostKeyText(readKey(name)).toStdString(), expected.toStdString());
    }
    // 11 characters of prefix, as sizeof counts the closing zero byte too, and 512 hex digits for
    // 2048 bits: 523.
    EXPECT_EQ(MakeHostKeyText(readKey("rsa2048.pub")).size(), qsizetype(sizeof "0x010001,0x") - 1 + 512);
}

TEST(MakeHostKeyText, ReadsExponentAndModulusOfHandMadeBlobs)
{
    const auto line = [](const QByteArray& blob, const QByteArray& tail = " comment") {
        return "ssh-rsa " + base64(blob) + tail;
    };
    const auto rsa = [](const QByteArray& e, const QByteArray& n) {
        return sshString("ssh-rsa") + sshString(e) + sshString(n);
    };
    // A blob of 25 bytes: 11 for the type, 7 for the exponent and 7 for the modulus, whose zero
    // byte keeps 0x8001 positive.
    const QByteArray good = rsa(bytes("\x01\x00\x01"), bytes("\x00\x80\x01"));
    // The edits rest on that layout. Character 32 of the Base64 text belongs to byte 24, the last
    // of the modulus; chopping 9 from the line removes the comment with its blank and one padding
    // sign; chopping 7 from the blob removes the modulus with its length. Of several leading zero
    // bytes one is left out, so 00 00 05 gives 0005.
    const std::vector<std::tuple<const char*, QByteArray, QByteArray>> cases = {
        { "65537 and a modulus with a zero byte", line(good), "0x010001,0x8001" },
        { "exponent 3, modulus without zero byte", line(rsa("\x03", bytes("\x7f\x00\x01"))), "0x03,0x7f0001" },
        { "only one zero byte left out", line(rsa(bytes("\x00\x03"), bytes("\x00\x00\x05"))), "0x03,0x0005" },
        { "no comment", line(good, ""), "0x010001,0x8001" },
        { "line end after the key", line(good, "\n"), "0x010001,0x8001" },
        { "no space", "ssh-rsa" + base64(good), "" },
        { "empty word", "ssh-rsa  " + base64(good), "" },
        { "not Base64 in the modulus", "ssh-rsa " + base64(good).replace(32, 1, "*"), "" },
        { "Base64 cut short", line(good).chopped(9), "" },
        { "padding inside", "ssh-rsa " + base64(good + 'x') + "AAAA", "" },
        { "blob ends inside the modulus", line(good.chopped(1)), "" },
        { "modulus length claims 4 GiB", line(good.chopped(7) + bytes("\xff\xff\xff\xff\x00\x80\x01")), "" },
        { "blob ends inside a length field", line(good.left(2)), "" },
        { "key type length beyond the blob", line(bytes("\x00\x01\x00\x00ssh-rsa")), "" },
    };
    for (const auto& [name, input, expected] : cases) {
        SCOPED_TRACE(name);
        // Refused input gives an empty text; there is no separate error.
        EXPECT_EQ(MakeHostKeyText(input).toStdString(), expected.toStdString());
    }
}

} // namespace
