// nelvo-pdf-repair-cli: repairs damaged PDF files from a script or a terminal.
#include <QCoreApplication>

#include "cli_run.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("nelvo-pdf-repair-cli");
    QCoreApplication::setApplicationVersion(NELVO_VERSION);
    return nelvo::cli::run(QCoreApplication::arguments());
}
