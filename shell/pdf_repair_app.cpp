#include "pdf_repair_app.h"

#include "pdf_repair_ui.h"
#include "standalone_app_common.h"

int main(int argc, char** argv) {
    return nelvo::run_standalone_app(argc, argv, QString::fromLatin1(nelvo::APP_NAME),
                                     [] { return new nelvo::PdfRepairPanel; });
}
