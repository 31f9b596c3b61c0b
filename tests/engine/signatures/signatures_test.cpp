// Signed files, signed here by poppler's pdfsig, then damaged as files are:
// the copy keeps every signed byte, so that a signature whose bytes survive
// still matches in it, and the notes say which do. pdfsig judges every copy,
// and the engine's own check of the copy agrees with it.
#include "signatures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "messages.h"
#include "object_index.h"
#include "object_scan.h"
#include "pdf_repair.h"
#include "readers.h"
#include "signed_pdf.h"
#include "temp_dir.h"

namespace nelvo {
namespace {

namespace fs = std::filesystem;
using testing::pdfsig_verdicts;
using testing::read_file;
using testing::sign_pdf;
using testing::SIGNER_NAME;
using testing::SigningKey;
using testing::TempDir;
using testing::write_file;

// A clean file of these objects, numbered from 1 (the first the catalog),
// with its table, trailer and startxref.
std::string clean_pdf(const std::vector<std::string>& objects) {
    // The second line holds bytes above 127, the customary sign to other tools that the file is
    // binary.
    std::string data = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t k = 0; k < objects.size(); ++k) {
        // Taken before the object is appended, so it points at the object's number. The two header
        // lines take 9 and 6 bytes, which puts object 1 at offset 15.
        offsets.push_back(data.size());
        data += std::to_string(k + 1) + " 0 obj\n" + objects[k] + "\nendobj\n";
    }
    const std::size_t table = data.size();
    // The table counts one entry more than there are objects, for the free entry 0: four objects
    // give "0 5" here and /Size 5 in the trailer.
    data += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        const std::string digits = std::to_string(offset);
        // A table entry is 20 bytes long, since readers find entries by multiplying. Offset 15
        // becomes "0000000015 00000 n " and a line feed.
        data += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
    }
    data += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
            " /Root 1 0 R >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
    return data;
}

// 17 bytes long, which is what a right /Length says.
const std::string CONTENT = "0 0 m 200 200 l S";

// A page that draws a line; `length` is its content stream's /Length.
std::vector<std::string> one_page(const std::string& length) {
    // The references rely on clean_pdf numbering the objects by their place: catalog 1, page tree
    // 2, page 3, content 4. Further objects must therefore be added at the end.
    return {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R >>",
            "<< /Length " + length + " >>\nstream\n" + CONTENT + "\nendstream"};
}

// `data` signed in each field in turn, as a file in `dir`.
std::string signed_in(const fs::path& dir, const std::string& data,
                      const std::vector<std::string>& fields) {
    // Each round signs the result of the one before, so a later signature also covers the earlier
    // one. Without fields the data come back as they were written.
    fs::path current = dir / "unsigned.pdf";
    write_file(current, data);
    for (const std::string& field : fields) {
        const fs::path next = dir / ("signed-" + field + ".pdf");
        // An assertion that returns cannot stand in a function with a result, so a failed signing
        // is recorded and the loop goes on.
        EXPECT_TRUE(sign_pdf(current, next, field));
        current = next;
    }
    return read_file(current);
}

std::string signed_once(const fs::path& dir) {
    return signed_in(dir, clean_pdf(one_page(std::to_string(CONTENT.size()))), {"Approval"});
}

// Cut 20 bytes into the last cross-reference table.
std::string cut_in_last_table(std::string data) {
    // The line end in the search keeps "startxref" from matching. 20 bytes are kept, counted from
    // that line end: "xref" with its two line ends takes 6 of them, which leaves 14 of the table
    // itself.
    data.resize(data.rfind("\nxref") + 20);
    return data;
}

std::string update_after_signing_cut_in_table(const fs::path& dir) {
    std::string data = signed_once(dir);
    // The update is appended behind the signed bytes, and its table need not be complete because
    // the cut drops the rest. What stays of the table is "0 1" and the ten zeros of its first
    // entry: 4 + 10 = 14 bytes.
    data += "99 0 obj\n<< /Title (Later) >>\nendobj\nxref\n0 1\n0000000000 65535 f \n99 1\n";
    return cut_in_last_table(data);
}

std::string nul_bytes_after_the_end(const fs::path& dir) {
    // The zeros lie past the end of the signed range, so the signature is expected to match before
    // and after the repair.
    return signed_once(dir) + std::string(3000, '\0');
}

std::string two_signatures_later_cut_off(const fs::path& dir) {
    // The last table belongs to the revision of the second signature. Cutting there leaves the
    // first signature's bytes whole, while the second one's range now reaches past the end of the
    // file.
    return cut_in_last_table(signed_in(dir, clean_pdf(one_page(std::to_string(CONTENT.size()))),
                                       {"Approval", "Second"}));
}

std::string two_signatures_later_cut_in_its_contents(const fs::path& dir) {
    std::string data =
        signed_in(dir, clean_pdf(one_page(std::to_string(CONTENT.size()))), {"Approval", "Second"});
    // The last "/Contents <" is that of the later signature. Its 11 characters count among the 100
    // that stay, so 89 remain for the hex string, which is too little to read a signer from.
    data.resize(data.rfind("/Contents <") + 100);
    return data;
}

// The signed revision's own table, one entry's offset shifted by a digit.
std::string damage_inside_signed_bytes(const fs::path& dir) {
    std::string data = signed_once(dir);
    const std::size_t table = data.rfind("\nxref");
    // The search skips the free entry, which ends in "f", and finds the blank behind the first
    // offset of an object in use; one position back is that offset's last digit.
    const std::size_t entry = data.find(" 00000 n", table) - 1;
    // One digit is exchanged for another, 9 going down to 8, so the length and all later positions
    // stay the same. The byte range therefore remains right and only the digest fails.
    data[entry] = data[entry] == '9' ? '8' : static_cast<char>(data[entry] + 1);
    return data;
}

// Signed without a "%PDF-" header: the copy puts one in front.
std::string signed_without_header(const fs::path& dir) {
    std::string data = clean_pdf(one_page(std::to_string(CONTENT.size())));
    // Five characters for five, so the offsets in the table stay right. The header is gone before
    // signing, so the signature covers the file without it.
    data.replace(0, 5, "%NOPE");
    return signed_in(dir, data, {"Approval"});
}

// Signed with a content stream whose /Length is wrong, which the copy
// mends, and an object that nothing needs with a key written twice, which
// it leaves as it is; then cut after its last "%%EOF".
std::string mends_after_signing(const fs::path& dir) {
    // 5 in place of the true 17. The object added below gets number 5, and nothing refers to it.
    std::vector<std::string> objects = one_page("5");
    objects.push_back("<< /Note (twice) /Note (again) >>");
    // The wrong /Length and the doubled key are part of what is signed. The damage that comes
    // after signing is the 100 NUL bytes behind it.
    return signed_in(dir, clean_pdf(objects), {"Approval"}) + std::string(100, '\0');
}

struct ExpectedSignature {
    std::string field;
    // Tells whether the ranges fit the damaged file, not whether the bytes are unchanged: a
    // changed byte inside them leaves this true.
    bool byte_range_ok;
    bool digest_checked;  // false where the signed bytes are not all there
    // The verdict on the damaged input. It differs from the one on the copy where the repair
    // itself moves the signed bytes, as when a header is put in front.
    bool matched_before;
    bool matches_in_copy;
    bool signer_read = true;  // false where its /Contents is cut off
};

struct SignedCase {
    // Also becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // A function and not the finished bytes, so that signing starts inside the test, after the
    // check that the tools are there. It may leave its working files in `dir`.
    std::string (*make)(const fs::path& dir);
    std::vector<ExpectedSignature> signatures;
    // The notes about them, in order.
    std::vector<std::string> notes;
    // The first of them leads the outcome's notes, where the log's line
    // shows it.
    bool leads = false;
};

// The tests compare whole texts, so a change to the wording of a message has to be made here too.
const std::string KEPT_ONE =
    "The file carries 1 digital signature; the copy keeps every signed byte, and it still "
    "matches.";
// Expected wherever a signature was checked and matches the copy; the cases whose signatures are
// all broken, shifted or unchecked go without it.
const std::string NOT_JUDGED =
    "Only whether the signed bytes still match was checked: whether a signer can be trusted is "
    "for the PDF viewer to decide.";

// Picks the reasons whose notes the tests compare. A new reason about signatures has to be added
// here, or its note would be left out without a failure.
bool is_signature_note(Reason reason) {
    switch (reason) {
        case Reason::signatures_match:
        case Reason::signature_broken:
        case Reason::signatures_shifted:
        case Reason::signatures_unchecked:
        case Reason::signers_not_judged:
        case Reason::mended_after_signing:
            return true;
        default:
            return false;
    }
}

// Keeps the order of the outcome, which the tests compare as well. Notes about other repairs, such
// as the rebuilt table, are left out.
std::vector<std::string> signature_notes(const RepairOutcome& outcome) {
    std::vector<std::string> notes;
    for (const Reason reason : outcome.reasons) {
        if (is_signature_note(reason))
            notes.push_back(messages::note_text(reason, outcome.figures));
    }
    return notes;
}

// GoogleTest finds this through the namespace of SignedCase and names the case with it in its
// messages, in place of a dump of the object's bytes.
void PrintTo(const SignedCase& test, std::ostream* out) { *out << test.name; }

class SignedFileTest : public ::testing::TestWithParam<SignedCase> {};

// Repairs a damaged signed file and compares the notes and the record of each signature with the
// case. Two further checks of the copy follow, one by pdfsig and one by repairing the copy again.
TEST_P(SignedFileTest, CopyKeepsWhatTheSignaturesSignAndSaysSo) {
    // Must come before test.make, which needs these tools to sign.
    if (SigningKey::get() == nullptr) GTEST_SKIP() << "certutil or pdfsig is not on the PATH";
#ifndef NELVO_HAVE_OPENSSL
    // Returns from the test, so without OpenSSL the rest is compiled but does not run.
    GTEST_SKIP() << "this build checks no digests";
#endif
    const SignedCase& test = GetParam();
    TempDir dir;
    const fs::path input = dir / "input.pdf";
    // The files that signing writes here are called unsigned.pdf or signed-<field>.pdf, so they do
    // not collide with the input or the copy.
    write_file(input, test.make(dir.path()));
    const fs::path copy = dir / "copy.pdf";
    const RepairResult result = repair_pdf(input, copy);
    ASSERT_TRUE(result.has_copy()) << messages::note_texts(result).front();

    EXPECT_EQ(signature_notes(result), test.notes);
    if (test.leads) {
        EXPECT_EQ(messages::note_texts(result).front(), test.notes.front());
    } else {
        // Where the signatures do not lead, the first reason must be the rebuilt table, so their
        // notes come after it.
        EXPECT_EQ(result.reasons.front(), Reason::rebuilt_table);
    }
    // Has to stop the test on a difference, because the loop below indexes both lists with the
    // same number.
    ASSERT_EQ(result.signatures.size(), test.signatures.size());
    std::map<std::string, bool> expected_verdicts;
    for (std::size_t k = 0; k < test.signatures.size(); ++k) {
        const ExpectedSignature& expected = test.signatures[k];
        const SignatureRecord& record = result.signatures[k];
        SCOPED_TRACE("signature " + std::to_string(k + 1));
        EXPECT_EQ(record.field_name, expected.field);
        EXPECT_EQ(record.kind, SignatureKind::signature);
        // The signer's name is read from the signature's /Contents, so it is empty where those are
        // cut off, even though the field is still known.
        EXPECT_EQ(record.signer, expected.signer_read ? SIGNER_NAME : "");
        EXPECT_EQ(record.digest_checked, expected.digest_checked);
        EXPECT_EQ(record.matched_before, expected.matched_before);
        EXPECT_EQ(record.byte_range_ok, expected.byte_range_ok);
        EXPECT_EQ(record.matches_in_copy, expected.matches_in_copy);
        // Collected by field name, the form in which pdfsig_verdicts gives its answers. A
        // signature that is lost is expected there as false, not as absent.
        expected_verdicts[expected.field] = expected.matches_in_copy;
    }
    // pdfsig agrees on the copy, and so does the engine's check of it.
    EXPECT_EQ(pdfsig_verdicts(copy), expected_verdicts);
    // On the second run the copy is the input, so its matched_before is a fresh judgement of the
    // copy's bytes. It must equal what the first run claimed as matches_in_copy: false for the
    // file with the header put in front, although the first input matched.
    const RepairResult again = repair_pdf(copy, dir / "copy-of-copy.pdf");
    ASSERT_EQ(again.signatures.size(), test.signatures.size());
    for (std::size_t k = 0; k < test.signatures.size(); ++k) {
        EXPECT_EQ(again.signatures[k].matched_before, test.signatures[k].matches_in_copy)
            << "signature " << k + 1;
    }
}

// The values of a signature stand in the order of ExpectedSignature: field, byte range, digest
// checked, matched before, matches in the copy and, where given, signer read. The changed digit,
// for example, has true, true, false, false: the range fits and the digest was computed, but it
// differs.
INSTANTIATE_TEST_SUITE_P(
    Damage, SignedFileTest,
    ::testing::Values(
        SignedCase{"update_after_signing_cut_in_its_table",
                   update_after_signing_cut_in_table,
                   {{"Approval", true, true, true, true}},
                   {KEPT_ONE, NOT_JUDGED}},
        SignedCase{"nul_bytes_after_the_end",
                   nul_bytes_after_the_end,
                   {{"Approval", true, true, true, true}},
                   {KEPT_ONE, NOT_JUDGED}},
        SignedCase{"two_signatures_the_later_cut_off",
                   two_signatures_later_cut_off,
                   {{"Approval", true, true, true, true}, {"Second", false, false, false, false}},
                   {"Signature 2 (field Second) no longer matches the file's bytes: the damage "
                    "lies inside what it signs, and no repair can restore it.",
                    "The other 1 signature(s) still match: the copy keeps every byte they sign.",
                    NOT_JUDGED},
                   true},
        SignedCase{
            "two_signatures_the_later_cut_in_its_contents",
            two_signatures_later_cut_in_its_contents,
            {{"Approval", true, true, true, true}, {"Second", false, false, false, false, false}},
            {"Signature 2 (field Second) no longer matches the file's bytes: the damage "
             "lies inside what it signs, and no repair can restore it.",
             "The other 1 signature(s) still match: the copy keeps every byte they sign.",
             NOT_JUDGED},
            true},
        SignedCase{"damage_inside_the_signed_bytes",
                   damage_inside_signed_bytes,
                   {{"Approval", true, true, false, false}},
                   {"Signature 1 (field Approval) no longer matches the file's bytes: the "
                    "damage lies inside what it signs, and no repair can restore it."},
                   true},
        SignedCase{"header_put_in_front",
                   signed_without_header,
                   {{"Approval", true, true, true, false}},
                   {"The file carries 1 digital signature(s), but the header put in front of "
                    "it moves every byte they sign, so they no longer match the copy."},
                   true},
        SignedCase{"mended_after_the_signature",
                   mends_after_signing,
                   {{"Approval", true, true, true, true}},
                   {KEPT_ONE, NOT_JUDGED,
                    "1 object(s) that the pages need were defined anew after the last "
                    "signature, so viewers may show the document as changed since it was "
                    "signed."}}),
    [](const ::testing::TestParamInfo<SignedCase>& info) { return std::string(info.param.name); });

// How the tests' own OpenSSL signer signs a file.
enum class OpenSslKind {
    timestamp,                 // a document timestamp, ETSI.RFC3161
    signature,                 // adbe.pkcs7.detached, the signer's certificate in it
    signature_without_its_key  // the same without the certificate
};

// A signature (object 6, in field 5) made with OpenSSL's tools, in an
// incremental update after a clean one-page file, as a signing tool writes
// one: a placeholder /Contents, then the CMS object over the bytes around it.
struct OpenSslSigned {
    std::string data;
    std::string cms;                    // the signature's DER bytes, as made
    std::vector<std::uint64_t> ranges;  // offset, length, offset, length
};

// Fills up with zeros on the left to the width of an offset in the table, so 1234 becomes
// 0000001234. The number must not have more than ten digits.
std::string ten_digits(std::uint64_t offset) {
    const std::string digits = std::to_string(offset);
    return std::string(10 - digits.size(), '0') + digits;
}

// The bytes of `data` that the ranges name.
std::string signed_bytes(const std::string& data, const std::vector<std::uint64_t>& ranges) {
    // Joins the ranges in pairs of offset and length. It serves for the data to be signed and
    // later for the copy, so both are cut out in the same way. An offset past the end of the data
    // makes substr throw.
    std::string bytes;
    for (std::size_t k = 0; k + 1 < ranges.size(); k += 2) {
        bytes += data.substr(ranges[k], ranges[k + 1]);
    }
    return bytes;
}

// Used when the file is written and again when the record is checked, so the two cannot differ.
const char* field_of(OpenSslKind kind) {
    return kind == OpenSslKind::timestamp ? "Stamp" : "Approval";
}

OpenSslSigned signed_by_openssl(const fs::path& dir, OpenSslKind kind) {
    // The caller must have made sure that there is a signer; the pointer is used below without a
    // test.
    const testing::OpenSslSigner* signer = testing::OpenSslSigner::get();
    std::string data = clean_pdf(one_page(std::to_string(CONTENT.size())));
    // Begins behind the 10 characters of "startxref" and its line end. Up to the next line end
    // this is the offset of the clean file's table, which the update names as /Prev.
    const std::string previous = data.substr(data.rfind("startxref\n") + 10);
    std::map<int, std::size_t> offsets;
    // Notes where the object starts before appending it; the update's table is written from these
    // offsets.
    const auto add = [&](int number, const std::string& body) {
        offsets[number] = data.size();
        data += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    // Keeps room for the byte range, whose numbers are known only when the file has its full
    // length. Nothing else in the file holds such a run of '#', so the search for it below finds
    // this place.
    const std::string placeholder(60, '#');
    const std::string dictionary = kind == OpenSslKind::timestamp
                                       ? "/Type /DocTimeStamp /SubFilter /ETSI.RFC3161"
                                       : "/Type /Sig /SubFilter /adbe.pkcs7.detached";
    // Defines the catalog anew with a form. The later definition takes the place of the first, and
    // the page objects 2 to 4 stay as they are.
    add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /SigFlags 3 >> >>");
    add(5, std::string("<< /FT /Sig /T (") + field_of(kind) + ") /V 6 0 R >>");
    // 16384 digits hold a CMS object of up to 8192 bytes. What it does not fill stays zero.
    add(6, "<< " + dictionary + " /Filter /Adobe.PPKLite /Contents <" + std::string(16384, '0') +
               "> /ByteRange [" + placeholder + "] >>");
    const std::size_t table = data.size();
    // The table has two sections, for objects 0 and 1 and for objects 5 and 6; objects 2 to 4 are
    // reached through /Prev. /Size is 7, one more than the highest number.
    data += "xref\n0 2\n0000000000 65535 f \n" + ten_digits(offsets[1]) + " 00000 n \n5 2\n" +
            ten_digits(offsets[5]) + " 00000 n \n" + ten_digits(offsets[6]) +
            " 00000 n \ntrailer\n<< /Size 7 /Root 1 0 R /Prev " +
            previous.substr(0, previous.find('\n')) + " >>\nstartxref\n" + std::to_string(table) +
            "\n%%EOF\n";
    // Points at the '<', 10 characters into the match. With the bracket in the search, the page's
    // own "/Contents 4 0 R" is passed over.
    const std::size_t contents = data.find("/Contents <") + 10;
    const std::size_t contents_end = data.find('>', contents) + 1;
    OpenSslSigned made;
    // Leaves out the hex string together with its brackets. With the '<' at 1000, the gap is 16384
    // + 2 = 16386 bytes long and the second range starts at 17386.
    made.ranges = {0, contents, contents_end, data.size() - contents_end};
    std::string range;
    for (const std::uint64_t number : made.ranges) range += std::to_string(number) + " ";
    range.resize(placeholder.size(), ' ');
    // The byte range lies inside the signed bytes, so it must be in place before they are written
    // out and signed. Filled up with blanks to the length of the placeholder, it moves nothing.
    data.replace(data.find(placeholder), placeholder.size(), range);
    const fs::path bytes = dir / "signed-bytes";
    write_file(bytes, signed_bytes(data, made.ranges));
    made.cms = kind == OpenSslKind::timestamp
                   ? signer->token_for(bytes)
                   : signer->cms_for(bytes, kind == OpenSslKind::signature);
    static constexpr char HEX[] = "0123456789abcdef";
    // Byte k goes to the digits at 1 + 2k and 2 + 2k behind the '<'. This may happen after signing
    // because the place is outside both ranges.
    for (std::size_t k = 0; k < made.cms.size(); ++k) {
        // Made unsigned so that a byte above 127 does not give a negative index.
        const auto byte = static_cast<unsigned char>(made.cms[k]);
        data[contents + 1 + 2 * k] = HEX[byte >> 4];
        data[contents + 2 + 2 * k] = HEX[byte & 15];
    }
    made.data = std::move(data);
    return made;
}

std::string nul_bytes_after(std::string data) { return data + std::string(3000, '\0'); }

std::string page_changed_and_nul_bytes_after(std::string data) {
    // The first match is the page's box in the clean part, which is signed. 13 characters replace
    // 13, so the ranges still fit and only the content differs.
    data.replace(data.find("[0 0 300 300]"), 13, "[0 0 300 301]");
    return data + std::string(3000, '\0');
}

struct OpenSslCase {
    const char* name;
    // Decides how the file is signed, which kind and signer the record must show, and which check
    // of OpenSSL is asked about the copy.
    OpenSslKind kind;
    // Damages the signed file as it is read.
    std::string (*damage)(std::string data);
    // False for the signature without a certificate, although the build can compute digests.
    bool digest_checked;
    // Holds for the engine's verdict on the copy and for OpenSSL's. It can be true with
    // digest_checked false: the engine then goes by the byte ranges, and OpenSSL, given the
    // certificate, confirms the match.
    bool matches;
    std::vector<std::string> notes;
};

void PrintTo(const OpenSslCase& test, std::ostream* out) { *out << test.name; }

class OpenSslSignedTest : public ::testing::TestWithParam<OpenSslCase> {};

// Signs a clean file, damages it, repairs it and compares the notes and the one record. The signed
// bytes are then cut out of the copy and given to OpenSSL with the CMS object as first made, so
// the second judgement does not depend on how the engine reads the signature.
TEST_P(OpenSslSignedTest, CopyKeepsTheSignedBytesAndSaysSo) {
    if (testing::OpenSslSigner::get() == nullptr) GTEST_SKIP() << "openssl is not on the PATH";
#ifndef NELVO_HAVE_OPENSSL
    GTEST_SKIP() << "this build checks no digests";
#endif
    const OpenSslCase& test = GetParam();
    TempDir dir;
    const OpenSslSigned made = signed_by_openssl(dir.path(), test.kind);
    // No signature bytes mean that the tool failed, and going on would test an unsigned
    // placeholder.
    ASSERT_FALSE(made.cms.empty());
    const fs::path input = dir / "input.pdf";
    write_file(input, test.damage(made.data));
    const fs::path copy = dir / "copy.pdf";
    const RepairResult result = repair_pdf(input, copy);
    ASSERT_TRUE(result.has_copy()) << messages::note_texts(result).front();

    EXPECT_EQ(signature_notes(result), test.notes);
    ASSERT_EQ(result.signatures.size(), 1u);
    const SignatureRecord& record = result.signatures.front();
    EXPECT_EQ(record.kind, test.kind == OpenSslKind::timestamp ? SignatureKind::timestamp
                                                               : SignatureKind::signature);
    EXPECT_EQ(record.field_name, field_of(test.kind));
    // The name comes from the certificate in the signature, when it is there.
    EXPECT_EQ(record.signer,
              test.kind == OpenSslKind::signature_without_its_key ? "" : "Nelvo Test Timestamps");
    EXPECT_EQ(record.digest_checked, test.digest_checked);
    EXPECT_EQ(record.matches_in_copy, test.matches);
    // OpenSSL agrees on the copy's bytes, given the signer's certificate.
    const testing::OpenSslSigner* signer = testing::OpenSslSigner::get();
    const fs::path bytes = dir / "copy-bytes";
    // The ranges of the file as signed also fit the copy, because the copy is expected to keep
    // those bytes at their places.
    write_file(bytes, signed_bytes(read_file(copy), made.ranges));
    EXPECT_EQ(test.kind == OpenSslKind::timestamp ? signer->verifies(bytes, made.cms)
                                                  : signer->cms_verifies(bytes, made.cms),
              test.matches);
    // So does pdfsig, for a signature that carries its certificate.
    if (test.kind == OpenSslKind::signature && SigningKey::get() != nullptr) {
        // The skip at the top asks only for openssl, so a machine without pdfsig leaves out this
        // comparison and still runs the rest.
        EXPECT_EQ(pdfsig_verdicts(copy), (std::map<std::string, bool>{{"Approval", test.matches}}));
    }
}

// The wording for a signature that was not proved to match: the bytes are kept and the ranges are
// whole, but no digest stands behind it.
const std::string UNCHECKED_ONE =
    "The copy keeps every byte that 1 digital signature(s) of the file sign, and their byte "
    "ranges are whole; their digests were not checked.";

// Each kind that carries its certificate is tried twice, once with zeros behind the signed bytes
// and once with a changed byte inside them, so both verdicts occur for it.
INSTANTIATE_TEST_SUITE_P(
    Damage, OpenSslSignedTest,
    ::testing::Values(
        OpenSslCase{"timestamp_with_nul_bytes_after_the_end",
                    OpenSslKind::timestamp,
                    nul_bytes_after,
                    true,
                    true,
                    {KEPT_ONE, NOT_JUDGED}},
        OpenSslCase{"timestamp_with_damage_inside_what_it_stamps",
                    OpenSslKind::timestamp,
                    page_changed_and_nul_bytes_after,
                    true,
                    false,
                    {"Signature 1 (field Stamp) no longer matches the file's bytes: the damage "
                     "lies inside what it signs, and no repair can restore it."}},
        OpenSslCase{"signature_with_nul_bytes_after_the_end",
                    OpenSslKind::signature,
                    nul_bytes_after,
                    true,
                    true,
                    {KEPT_ONE, NOT_JUDGED}},
        OpenSslCase{"signature_with_damage_inside_what_it_signs",
                    OpenSslKind::signature,
                    page_changed_and_nul_bytes_after,
                    true,
                    false,
                    {"Signature 1 (field Approval) no longer matches the file's bytes: the "
                     "damage lies inside what it signs, and no repair can restore it."}},
        // Without the certificate there is no key to check the signature
        // value with: its digest is not checked, and the note says so.
        OpenSslCase{"signature_without_the_signers_certificate",
                    OpenSslKind::signature_without_its_key,
                    nul_bytes_after,
                    false,
                    true,
                    {UNCHECKED_ONE}}),
    [](const ::testing::TestParamInfo<OpenSslCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nelvo

namespace nelvo::detail {
namespace {

// A one-page file with one signature dictionary (object 5), named by the
// field `field` (object 4) unless it is empty; `range` makes its
// /ByteRange from where its /Contents lies and where the file ends.
struct Layout {
    // The position of the '<', so a right first range has exactly this length.
    std::uint64_t contents_begin = 0;
    // Just behind the '>', where a right second range starts.
    std::uint64_t contents_end = 0;
    std::uint64_t file_end = 0;  // after "%%EOF" and its LF
};

using RangeOf = std::string (*)(const Layout&);

std::string signed_layout(const std::string& field, const std::string& signature_type,
                          RangeOf range) {
    // Stands in until the layout is known, and gives the text its fixed width of 80.
    const std::string placeholder(80, '#');
    std::string data =
        "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>\n"
        "endobj\n2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>\nendobj\n";
    // Without a field, object 4 is not written, while the catalog still lists it. The signature
    // can then be found only through its own dictionary.
    if (!field.empty()) data += "4 0 obj\n<< /FT /Sig " + field + " >>\nendobj\n";
    // The file gets no cross-reference table, since the test finds its objects by scanning.
    data += "5 0 obj\n<< " + signature_type +
            " /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /Contents ";
    Layout layout;
    // Both positions are taken around the append below: 64 digits and two brackets put the end 66
    // bytes after the beginning.
    layout.contents_begin = data.size();
    data += "<" + std::string(64, '0') + ">";
    layout.contents_end = data.size();
    data += " /ByteRange [" + placeholder + "] >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
    layout.file_end = data.size();
    // Can be asked only now that the end of the file is known. The text is brought to the width of
    // the placeholder, so the positions it was made from stay true.
    std::string text = range(layout);
    text.resize(placeholder.size(), ' ');
    data.replace(data.find(placeholder), placeholder.size(), text);
    return data;
}

// Puts a blank after each number, also the last, so {0, 5} gives "0 5 ".
std::string ranges_text(std::initializer_list<std::uint64_t> numbers) {
    std::string text;
    for (const std::uint64_t number : numbers) text += std::to_string(number) + " ";
    return text;
}

// The reference for the cases below: all bytes up to the '<' and all from behind the '>' to the
// end. The wrong ranges are small changes to these numbers.
std::string right_ranges(const Layout& at) {
    return ranges_text({0, at.contents_begin, at.contents_end, at.file_end - at.contents_end});
}

struct RangeCase {
    const char* name;
    std::string data;
    // Nothing when no signature is to be found.
    std::optional<SignatureRecord> expected;
};

void PrintTo(const RangeCase& test, std::ostream* out) { *out << test.name; }

// Fills in just the members that the test compares with the case; the others keep their defaults
// and are not looked at.
SignatureRecord record(std::string field, bool byte_range_ok,
                       SignatureKind kind = SignatureKind::signature) {
    SignatureRecord expected;
    expected.field_name = std::move(field);
    expected.kind = kind;
    expected.byte_range_ok = byte_range_ok;
    return expected;
}

class SignatureRangeTest : public ::testing::TestWithParam<RangeCase> {};

// Scans and indexes the data and builds the definitions from both, then finds the signatures and
// checks their ranges. The scan and the index are kept in variables because Definitions is made
// from them and used afterwards.
TEST_P(SignatureRangeTest, RangesAreRightOnlyWhenTheyLeaveOutExactlyTheContents) {
    const RangeCase& test = GetParam();
    const ObjectScan scan = scan_objects(test.data);
    const IndexedScan indexed = index_objects(scan);
    const Definitions definitions(scan, indexed.index, nullptr);
    const ByteSource source = memory_source(test.data);
    const std::vector<SignatureRecord> records =
        check_signatures(source, find_signatures(source, definitions), false);
    if (!test.expected) {
        EXPECT_TRUE(records.empty());
        return;
    }
    ASSERT_EQ(records.size(), 1u);
    const SignatureRecord& found = records.front();
    EXPECT_EQ(found.field_name, test.expected->field_name);
    EXPECT_EQ(found.kind, test.expected->kind);
    EXPECT_EQ(found.byte_range_ok, test.expected->byte_range_ok);
    // Zeros are no CMS object: where digests are checked, they differ.
    EXPECT_EQ(found.matched_before, found.byte_range_ok && !digests_checked());
    // Nothing is put in front of these bytes, so the verdict on the copy is the one on the input.
    EXPECT_EQ(found.matches_in_copy, found.matched_before);
}

// Its /V names object 5, the signature dictionary of signed_layout.
const std::string FIELD = "/T (Approval) /V 5 0 R";
const std::string SIG = "/Type /Sig";

// The cases after the wrong ranges are about finding the signature: by its own /Type without a
// field, or through the field's /V without a type. A field whose /V names the absent object 9
// still gives a record, with a wrong range, while a field without /V gives none.
INSTANTIATE_TEST_SUITE_P(
    Ranges, SignatureRangeTest,
    ::testing::Values(
        RangeCase{"right", signed_layout(FIELD, SIG, right_ranges), record("Approval", true)},
        RangeCase{"gap_wider_than_the_contents",
                  signed_layout(FIELD, SIG,
                                [](const Layout& at) {
                                    // The first range stops a byte before the '<', so one byte
                                    // besides the contents goes unsigned.
                                    return ranges_text({0, at.contents_begin - 1, at.contents_end,
                                                        at.file_end - at.contents_end});
                                }),
                  record("Approval", false)},
        RangeCase{"gap_inside_the_contents",
                  signed_layout(FIELD, SIG,
                                [](const Layout& at) {
                                    // Here the ranges take in the two brackets. The second starts
                                    // a byte early and is a byte longer, so it still ends with the
                                    // file and only the gap is wrong.
                                    return ranges_text({0, at.contents_begin + 1,
                                                        at.contents_end - 1,
                                                        at.file_end - at.contents_end + 1});
                                }),
                  record("Approval", false)},
        RangeCase{"ends_before_its_revision_ends",
                  signed_layout(FIELD, SIG,
                                [](const Layout& at) {
                                    // Ends 8 bytes early, which leaves out the "%%EOF" line, the
                                    // line end before it and the trailer's last '>'.
                                    return ranges_text({0, at.contents_begin, at.contents_end,
                                                        at.file_end - at.contents_end - 8});
                                }),
                  record("Approval", false)},
        RangeCase{"beyond_the_input",
                  signed_layout(FIELD, SIG,
                                [](const Layout& at) {
                                    // The gap is right, but the second range claims 100 bytes more
                                    // than the file has.
                                    return ranges_text({0, at.contents_begin, at.contents_end,
                                                        at.file_end - at.contents_end + 100});
                                }),
                  record("Approval", false)},
        RangeCase{"not_from_the_start",
                  signed_layout(FIELD, SIG,
                                [](const Layout& at) {
                                    // Starts at 1 with a length one smaller, so it still ends at
                                    // the '<'; only the file's first byte is left out.
                                    return ranges_text({1, at.contents_begin - 1, at.contents_end,
                                                        at.file_end - at.contents_end});
                                }),
                  record("Approval", false)},
        RangeCase{"an_odd_count",
                  signed_layout(FIELD, SIG,
                                [](const Layout& at) {
                                    // The last offset has no length, so the numbers do not form
                                    // pairs.
                                    return ranges_text({0, at.contents_begin, at.contents_end});
                                }),
                  record("Approval", false)},
        RangeCase{"dictionary_without_a_field", signed_layout("", SIG, right_ranges),
                  record("", true)},
        RangeCase{"untyped_dictionary_through_its_field", signed_layout(FIELD, "", right_ranges),
                  record("Approval", true)},
        RangeCase{"document_timestamp", signed_layout("", "/Type /DocTimeStamp", right_ranges),
                  record("", true, SignatureKind::timestamp)},
        RangeCase{"field_name_in_utf16",
                  signed_layout("/T <FEFF00C4006E0064> /V 5 0 R", SIG, right_ranges),
                  record("\xC3\x84nd", true)},
        RangeCase{"field_that_names_a_lost_signature",
                  signed_layout("/T (Lost) /V 9 0 R", "", right_ranges), record("Lost", false)},
        RangeCase{"field_not_signed_yet", signed_layout("/T (Empty)", "", right_ranges),
                  std::nullopt}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

struct TextCase {
    const char* name;
    // The string as it stands in the PDF; its first bytes tell the encoding.
    std::string bytes;
    std::string utf8;
};

class TextStringTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextStringTest, ReadsAsUtf8) {
    EXPECT_EQ(text_string_utf8(GetParam().bytes), GetParam().utf8);
}

// The UTF-16 strings are given with their lengths because a zero byte would end a plain literal.
// The pair D83D DE00 stands for 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four bytes in UTF-8,
// while half a pair becomes the replacement character U+FFFD. Without a mark in front, bytes are
// read as PDFDocEncoding, where 0x80 is the bullet.
INSTANTIATE_TEST_SUITE_P(
    Encodings, TextStringTest,
    ::testing::Values(
        TextCase{"ascii", "Approval", "Approval"},
        TextCase{"pdf_doc_latin", "Gr\xFC\xDF", "Gr\xC3\xBC\xC3\x9F"},
        TextCase{"pdf_doc_bullet_and_euro_range", "\x80\x95", "\xE2\x80\xA2\xC5\x81"},
        TextCase{"utf16_with_a_surrogate_pair", std::string("\xFE\xFF\x00\x41\xD8\x3D\xDE\x00", 8),
                 "A\xF0\x9F\x98\x80"},
        TextCase{"utf16_lone_surrogate", std::string("\xFE\xFF\xD8\x3D", 4), "\xEF\xBF\xBD"},
        TextCase{"utf8_with_its_mark", "\xEF\xBB\xBF\xC3\x84", "\xC3\x84"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nelvo::detail
