// Quorvel: formats Word documents, converts them to PDF and copies headers and
// footers, on one file or a folder tree, through a hidden document engine.
#include "app/startup.h"

int main(int argc, char** argv) { return app::start(argc, argv, word::create_application); }
