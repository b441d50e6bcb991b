// List numbering of a .docx as the reader sees it: each numbered paragraph's
// label ("1.", "a)", "bullet •"), counted through the document.
#pragma once

#include "support.h"

#include <map>
#include <string>
#include <vector>

namespace testsupport {

class ListLabels {
public:
    explicit ListLabels(const Docx& docx);
    // The label of a paragraph, "" when it has none; paragraphs in document order.
    std::string label(const pugi::xml_node& p);

private:
    pugi::xml_document numbering_, styles_;
    std::map<std::string, pugi::xml_node> abstract_, num_, style_;
    std::map<std::string, std::vector<int>> counters_;
    std::map<std::string, std::vector<bool>> seen_;
};

} // namespace testsupport
