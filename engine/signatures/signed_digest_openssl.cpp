// The digest check with OpenSSL's CMS functions: the CMS object is read and
// verified as it stands, the signed bytes fed to it through a BIO that reads
// the input's ranges in pieces. The signer's certificate is taken from the
// CMS object and not judged: no chain is built and no trust is decided.
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "signed_digest.h"

namespace nelvo::detail {

namespace {

template <auto free_function>
struct Freer {
    template <typename T>
    void operator()(T* pointer) const {
        free_function(pointer);
    }
};
using Cms = std::unique_ptr<CMS_ContentInfo, Freer<CMS_ContentInfo_free>>;
using Bio = std::unique_ptr<BIO, Freer<BIO_free_all>>;
using Store = std::unique_ptr<X509_STORE, Freer<X509_STORE_free>>;
using TstInfo = std::unique_ptr<TS_TST_INFO, Freer<TS_TST_INFO_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX_free>>;

// The signed bytes, read through the source one range after another.
struct SpanReader {
    const ByteSource* source = nullptr;
    const std::vector<SignedSpan>* spans = nullptr;
    std::size_t span = 0;
    std::uint64_t done = 0;  // of the current span
    // What the source threw; thrown again once OpenSSL has returned, since
    // no exception may pass through its C code.
    std::exception_ptr failure;

    std::size_t read(char* out, std::size_t most) {
        while (span < spans->size() && done == (*spans)[span].length) {
            ++span;
            done = 0;
        }
        if (span == spans->size() || failure) return 0;
        const SignedSpan& current = (*spans)[span];
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(most, current.length - done));
        try {
            source->read(current.offset + done, std::span<char>(out, count));
        } catch (...) {
            failure = std::current_exception();
            return 0;
        }
        done += count;
        return count;
    }
    bool at_end() const {
        std::size_t k = span;
        std::uint64_t d = done;
        while (k < spans->size() && d == (*spans)[k].length) {
            ++k;
            d = 0;
        }
        return k == spans->size() || failure != nullptr;
    }
};

int read_spans(BIO* bio, char* out, std::size_t most, std::size_t* got) {
    auto* reader = static_cast<SpanReader*>(BIO_get_data(bio));
    *got = reader->read(out, most);
    return *got > 0 ? 1 : 0;
}

long control_spans(BIO* bio, int command, long, void*) {
    auto* reader = static_cast<SpanReader*>(BIO_get_data(bio));
    switch (command) {
        case BIO_CTRL_EOF:
            return reader->at_end() ? 1 : 0;
        case BIO_CTRL_FLUSH:
            return 1;
        default:
            return 0;
    }
}

// Made once and kept for the life of the program, as OpenSSL's own methods
// are.
const BIO_METHOD* span_method() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* made =
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "signed byte ranges");
        BIO_meth_set_read_ex(made, read_spans);
        BIO_meth_set_ctrl(made, control_spans);
        return made;
    }();
    return method;
}

Bio span_bio(SpanReader& reader) {
    Bio bio(BIO_new(span_method()));
    if (bio) {
        BIO_set_data(bio.get(), &reader);
        BIO_set_init(bio.get(), 1);
    }
    return bio;
}

// The common name of the certificate that signed, as UTF-8.
std::string signer_name(CMS_ContentInfo* cms) {
    STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms);
    if (infos == nullptr || sk_CMS_SignerInfo_num(infos) == 0) return {};
    X509* certificate = nullptr;
    CMS_SignerInfo_get0_algs(sk_CMS_SignerInfo_value(infos, 0), nullptr, &certificate, nullptr,
                             nullptr);
    if (certificate == nullptr) return {};
    const X509_NAME* subject = X509_get_subject_name(certificate);
    const int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (at < 0) return {};
    unsigned char* text = nullptr;
    const int length =
        ASN1_STRING_to_UTF8(&text, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)));
    if (length < 0) return {};
    std::string name(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    OPENSSL_free(text);
    return name;
}

// The digest of the signed bytes by `md`.
std::string digest_of_spans(const EVP_MD* md, SpanReader& reader) {
    DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1) return {};
    // The pieces in which the signed bytes are read: the whole input may be
    // signed, and it is never held at once.
    constexpr std::size_t PIECE = 64 * 1024;
    const auto piece = std::make_unique<char[]>(PIECE);
    while (const std::size_t got = reader.read(piece.get(), PIECE)) {
        EVP_DigestUpdate(context.get(), piece.get(), got);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (reader.failure || EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return {};
    return std::string(reinterpret_cast<const char*>(digest), length);
}

// A CMS object whose content it carries itself (a time-stamp token's
// TSTInfo, or the digest of an adbe.pkcs7.sha1 signature): verified, and
// that content returned.
std::optional<std::string> verified_content(CMS_ContentInfo* cms, X509_STORE* store) {
    Bio out(BIO_new(BIO_s_mem()));
    if (!out || CMS_verify(cms, nullptr, store, nullptr, out.get(),
                           CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) != 1) {
        return std::nullopt;
    }
    char* data = nullptr;
    const long length = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<std::size_t>(std::max(length, 0L)));
}

DigestVerdict check_timestamp(CMS_ContentInfo* cms, X509_STORE* store, SpanReader& reader) {
    const auto content = verified_content(cms, store);
    if (!content) return DigestVerdict::differs;
    const auto* bytes = reinterpret_cast<const unsigned char*>(content->data());
    TstInfo info(d2i_TS_TST_INFO(nullptr, &bytes, static_cast<long>(content->size())));
    if (!info) return DigestVerdict::differs;
    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
    const X509_ALGOR* algorithm = TS_MSG_IMPRINT_get_algo(imprint);
    const EVP_MD* md = EVP_get_digestbyobj(algorithm->algorithm);
    if (md == nullptr) return DigestVerdict::not_checked;
    const ASN1_OCTET_STRING* held = TS_MSG_IMPRINT_get_msg(imprint);
    const std::string digest = digest_of_spans(md, reader);
    const std::string_view expected(reinterpret_cast<const char*>(ASN1_STRING_get0_data(held)),
                                    static_cast<std::size_t>(ASN1_STRING_length(held)));
    return !digest.empty() && digest == expected ? DigestVerdict::matches : DigestVerdict::differs;
}

// After a verification that failed: whether OpenSSL could not tell, for
// want of what the CMS object does not carry (the signer's certificate) or
// of a digest it does not provide, rather than found the bytes changed. The
// queue is emptied either way.
bool could_not_tell() {
    bool cannot = false;
    while (const unsigned long error = ERR_get_error()) {
        if (ERR_GET_LIB(error) != ERR_LIB_CMS) continue;
        const int reason = ERR_GET_REASON(error);
        if (reason == CMS_R_SIGNER_CERTIFICATE_NOT_FOUND ||
            reason == CMS_R_UNKNOWN_DIGEST_ALGORITHM) {
            cannot = true;
        }
    }
    return cannot;
}

}  // namespace

bool digests_checked() { return true; }

std::string signer_common_name(std::string_view contents) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(contents.data());
    Cms cms(d2i_CMS_ContentInfo(nullptr, &bytes, static_cast<long>(contents.size())));
    std::string name;
    if (cms) {
        CMS_set1_signers_certs(cms.get(), nullptr, 0);
        name = signer_name(cms.get());
    }
    ERR_clear_error();
    return name;
}

DigestCheck check_digest(std::string_view contents, std::string_view sub_filter,
                         const ByteSource& source, const std::vector<SignedSpan>& spans) {
    DigestCheck check;
    ERR_clear_error();
    const bool detached = sub_filter == "adbe.pkcs7.detached" ||
                          sub_filter == "ETSI.CAdES.detached" || sub_filter.empty();
    const bool timestamp = sub_filter == "ETSI.RFC3161";
    const bool sha1 = sub_filter == "adbe.pkcs7.sha1";
    // adbe.x509.rsa_sha1 holds a bare PKCS #1 signature, no CMS object.
    if (!detached && !timestamp && !sha1) return check;
    check.verdict = DigestVerdict::differs;
    // /Contents is padded with zeros after the CMS object: its own length
    // says where it ends.
    const auto* bytes = reinterpret_cast<const unsigned char*>(contents.data());
    Cms cms(d2i_CMS_ContentInfo(nullptr, &bytes, static_cast<long>(contents.size())));
    Store store(X509_STORE_new());
    SpanReader reader{&source, &spans, 0, 0, nullptr};
    if (cms && store) {
        // The signer's certificate from those the CMS object carries.
        CMS_set1_signers_certs(cms.get(), nullptr, 0);
        check.signer = signer_name(cms.get());
        if (detached) {
            Bio content = span_bio(reader);
            if (content &&
                CMS_verify(cms.get(), nullptr, store.get(), content.get(), nullptr,
                           CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) == 1 &&
                !reader.failure && reader.at_end()) {
                check.verdict = DigestVerdict::matches;
            }
        } else if (timestamp) {
            check.verdict = check_timestamp(cms.get(), store.get(), reader);
        } else if (const auto held = verified_content(cms.get(), store.get())) {
            const std::string digest = digest_of_spans(EVP_sha1(), reader);
            if (!digest.empty() && digest == *held) check.verdict = DigestVerdict::matches;
        }
    }
    if (check.verdict == DigestVerdict::differs && could_not_tell()) {
        check.verdict = DigestVerdict::not_checked;
    }
    // OpenSSL's reasons stay out of the next check's way.
    ERR_clear_error();
    if (reader.failure) std::rethrow_exception(reader.failure);
    return check;
}

}  // namespace nelvo::detail
