// Signed files for the tests, made as a user's signing tool makes them:
// poppler's pdfsig signs with a self-signed key in a throw-away NSS
// database, and judges copies by whether their signatures still match;
// OpenSSL's ts tool stamps and judges document timestamps, which pdfsig
// does not verify.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "readers.h"
#include "temp_dir.h"

namespace nelvo::testing {

// The common name of the key that signs the fixtures.
inline constexpr std::string_view SIGNER_NAME = "Nelvo Test Signer";

// An NSS database with one self-signed key, "signer", made once for the
// tests of this process.
class SigningKey {
public:
    // Null when certutil or pdfsig cannot be run.
    static const SigningKey* get() {
        static const std::unique_ptr<SigningKey> key = make();
        return key.get();
    }
    const std::filesystem::path& folder() const { return dir_.path(); }

private:
    static std::unique_ptr<SigningKey> make() {
        auto key = std::unique_ptr<SigningKey>(new SigningKey);
        const std::filesystem::path& db = key->dir_.path();
        const std::filesystem::path noise = db / "noise";
        // certutil draws the key's randomness from a file of noise.
        write_file(noise, std::string(2048, '\x5A') + std::to_string(std::random_device{}()));
        const std::string nss = quoted(db);
        if (run_tool(db, "certutil -N -d " + nss + " --empty-password").status != 0 ||
            run_tool(db, "certutil -S -d " + nss +
                             " -n signer -s \"CN=" + std::string(SIGNER_NAME) +
                             "\" -x -t CT,C,C -k rsa -g 2048 -Z SHA256 -v 12 -z " + quoted(noise) +
                             " --keyUsage digitalSignature,nonRepudiation")
                    .status != 0 ||
            run_tool(db, "pdfsig -v").status != 0) {
            return nullptr;
        }
        return key;
    }
    SigningKey() = default;
    TempDir dir_;
};

// `input` signed into `output` in a new signature field named `field`: an
// incremental update after the input's bytes, as pdfsig writes it.
inline ::testing::AssertionResult sign_pdf(const std::filesystem::path& input,
                                           const std::filesystem::path& output,
                                           const std::string& field) {
    const SigningKey* key = SigningKey::get();
    if (key == nullptr) return ::testing::AssertionFailure() << "no signing key";
    const ToolRun run =
        run_tool(key->folder(), "pdfsig -add-signature -nssdir " + quoted(key->folder()) +
                                    " -nick signer -new-signature-field-name " + field + " " +
                                    quoted(input) + " " + quoted(output));
    if (run.status == 0 && std::filesystem::exists(output)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pdfsig could not sign " << input << ":\n"
                                         << run.output;
}

// pdfsig's verdict on each signature of `pdf`, by field name: true where it
// says "Signature is Valid." (whether the signer is trusted left aside).
inline std::map<std::string, bool> pdfsig_verdicts(const std::filesystem::path& pdf) {
    const SigningKey* key = SigningKey::get();
    std::map<std::string, bool> verdicts;
    if (key == nullptr) return verdicts;
    const ToolRun run = run_tool(key->folder(), "pdfsig -nssdir " + quoted(key->folder()) +
                                                    " -nocert -no-ocsp " + quoted(pdf));
    constexpr std::string_view FIELD = "- Signature Field Name: ";
    constexpr std::string_view VALIDATION = "- Signature Validation: ";
    std::string field;
    std::size_t begin = 0;
    while (begin < run.output.size()) {
        std::size_t end = run.output.find('\n', begin);
        if (end == std::string::npos) end = run.output.size();
        const std::string_view line = std::string_view(run.output).substr(begin, end - begin);
        if (const auto at = line.find(FIELD); at != std::string_view::npos) {
            field = std::string(line.substr(at + FIELD.size()));
        } else if (const auto at = line.find(VALIDATION); at != std::string_view::npos) {
            verdicts[field] = line.substr(at + VALIDATION.size()) == "Signature is Valid.";
        }
        begin = end + 1;
    }
    return verdicts;
}

// A signer and time-stamping authority of the tests' own, made once for the
// tests of this process with OpenSSL's command-line tool: a self-signed
// certificate and its key. A second producer of signatures beside pdfsig,
// and the judge of those that pdfsig does not verify.
class OpenSslSigner {
public:
    // Null when openssl cannot be run.
    static const OpenSslSigner* get() {
        static const std::unique_ptr<OpenSslSigner> authority = make();
        return authority.get();
    }
    const std::filesystem::path& folder() const { return dir_.path(); }
    std::filesystem::path certificate() const { return dir_.path() / "tsa.pem"; }

    // The time-stamp token (DER) over the bytes of `data`, with SHA-256.
    std::string token_for(const std::filesystem::path& data) const {
        const std::filesystem::path query = dir_.path() / "query.tsq";
        const std::filesystem::path token = dir_.path() / "token.der";
        std::filesystem::remove(token);
        run_tool(dir_.path(), "openssl ts -query -data " + quoted(data) +
                                  " -sha256 -cert -no_nonce -out " + quoted(query));
        run_tool(dir_.path(), "openssl ts -reply -config " + quoted(dir_.path() / "tsa.cnf") +
                                  " -section tsa_config -queryfile " + quoted(query) + " -signer " +
                                  quoted(certificate()) + " -inkey " +
                                  quoted(dir_.path() / "tsa.key") + " -token_out -out " +
                                  quoted(token));
        return read_file(token);
    }

    // A detached CMS signature (DER) of the bytes of `data`, with SHA-256
    // and signed attributes; without the signer's certificate in it unless
    // `with_certificate`.
    std::string cms_for(const std::filesystem::path& data, bool with_certificate) const {
        const std::filesystem::path out = dir_.path() / "signature.der";
        std::filesystem::remove(out);
        run_tool(dir_.path(), "openssl cms -sign -binary -md sha256 -outform DER -in " +
                                  quoted(data) + " -signer " + quoted(certificate()) + " -inkey " +
                                  quoted(dir_.path() / "tsa.key") +
                                  (with_certificate ? "" : " -nocerts") + " -out " + quoted(out));
        return read_file(out);
    }

    // OpenSSL's verdict: `cms` signs the bytes of `data`, by this signer's
    // key (given here, since the signature may not carry it).
    bool cms_verifies(const std::filesystem::path& data, const std::string& cms) const {
        const std::filesystem::path file = dir_.path() / "verified-signature.der";
        write_file(file, cms);
        const ToolRun run =
            run_tool(dir_.path(), "openssl cms -verify -binary -inform DER -in " + quoted(file) +
                                      " -content " + quoted(data) + " -certfile " +
                                      quoted(certificate()) + " -CAfile " + quoted(certificate()) +
                                      " -purpose any -out " + quoted(dir_.path() / "content.out"));
        return run.status == 0 && run.output.find("Verification successful") != std::string::npos;
    }

    // OpenSSL's verdict: `token` is a time stamp of the bytes of `data` by
    // this authority.
    bool verifies(const std::filesystem::path& data, const std::string& token) const {
        const std::filesystem::path file = dir_.path() / "verified.der";
        write_file(file, token);
        const ToolRun run =
            run_tool(dir_.path(), "openssl ts -verify -data " + quoted(data) + " -in " +
                                      quoted(file) + " -token_in -CAfile " + quoted(certificate()));
        return run.status == 0 && run.output.find("Verification: OK") != std::string::npos;
    }

private:
    static std::unique_ptr<OpenSslSigner> make() {
        auto authority = std::unique_ptr<OpenSslSigner>(new OpenSslSigner);
        const std::filesystem::path& dir = authority->dir_.path();
        write_file(dir / "tsa.cnf",
                   "[ req ]\ndistinguished_name = dn\nprompt = no\n[ dn ]\n"
                   "CN = Nelvo Test Timestamps\n[ tsa_ext ]\nbasicConstraints = CA:FALSE\n"
                   "keyUsage = critical, digitalSignature\n"
                   "extendedKeyUsage = critical, timeStamping\n[ tsa_config ]\n"
                   "serial = " +
                       (dir / "serial").string() +
                       "\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\n"
                       "digests = sha256\ness_cert_id_alg = sha256\n");
        write_file(dir / "serial", "01\n");
        if (run_tool(dir, "openssl req -x509 -newkey rsa:2048 -nodes -keyout " +
                              quoted(dir / "tsa.key") + " -out " + quoted(dir / "tsa.pem") +
                              " -days 30 -config " + quoted(dir / "tsa.cnf") +
                              " -extensions tsa_ext")
                .status != 0) {
            return nullptr;
        }
        return authority;
    }
    OpenSslSigner() = default;
    TempDir dir_;
};

}  // namespace nelvo::testing
