// A damaged PDF of pages filled with one colour each: the objects alone,
// without any cross-reference table or trailer, as a repair finds them. A
// page whose colour is one and the same across a file tells, in a rendering,
// which file a page came from.
#pragma once

#include <QByteArray>
#include <QList>

namespace nelvo::testing {

struct PagesPdf {
    int pages = 1;
    int width = 200;              // points
    int height = 200;             // points
    QByteArray colour = "1 0 0";  // red, green and blue from 0 to 1
    // Pages (from 1) whose content stream is missing from the file: the
    // copy leaves them out.
    QList<int> lost = {};
};

inline QByteArray coloured_pages_pdf(const PagesPdf& wanted) {
    // Object 1 the catalog, 2 the page tree, then each page and its content.
    QByteArray kids;
    for (int page = 1; page <= wanted.pages; ++page) {
        kids += QByteArray::number(1 + 2 * page) + " 0 R ";
    }
    QByteArray pdf =
        "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [" +
        kids + "] /Count " + QByteArray::number(wanted.pages) + " >>\nendobj\n";
    const QByteArray content = wanted.colour + " rg 0 0 " + QByteArray::number(wanted.width) + " " +
                               QByteArray::number(wanted.height) + " re f\n";
    for (int page = 1; page <= wanted.pages; ++page) {
        const int page_object = 1 + 2 * page;
        pdf += QByteArray::number(page_object) + " 0 obj\n<< /Type /Page /Parent 2 0 R " +
               "/MediaBox [0 0 " + QByteArray::number(wanted.width) + " " +
               QByteArray::number(wanted.height) + "] /Contents " +
               QByteArray::number(page_object + 1) + " 0 R >>\nendobj\n";
        if (wanted.lost.contains(page)) continue;
        pdf += QByteArray::number(page_object + 1) + " 0 obj\n<< /Length " +
               QByteArray::number(content.size()) + " >>\nstream\n" + content +
               "endstream\nendobj\n";
    }
    return pdf;
}

}  // namespace nelvo::testing
