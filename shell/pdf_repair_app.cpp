#include "pdf_repair_app.h"

#include <QCoreApplication>

#include "pdf_repair_ui.h"
#include "standalone_app_common.h"

namespace {

// The files named on the command line (Qt has taken out its own options by
// the time the panel is built), so also those of the desktop's "Open with".
QWidget* make_panel() {
    auto* panel = new nelvo::PdfRepairPanel;
    panel->add_inputs(QCoreApplication::arguments().mid(1));
    return panel;
}

}  // namespace

int main(int argc, char** argv) {
    return nelvo::run_standalone_app(argc, argv, QString::fromLatin1(nelvo::APP_NAME),
                                     QStringLiteral(NELVO_VERSION), make_panel);
}
