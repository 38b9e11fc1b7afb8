// make_pdf OUT.pdf "page one text" ["page two" ...]   writes a text PDF (\n in an argument splits lines)
// make_pdf --image OUT.pdf                            writes an image-only PDF
#include "pdf_fixtures.h"

#include <iostream>

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--image") return writeImagePdf(argv[2]) ? 0 : 1;
    if (argc < 2) {
        std::cerr << "usage: make_pdf OUT.pdf [page text ...] | make_pdf --image OUT.pdf\n";
        return 2;
    }
    std::vector<std::string> pages;
    for (int i = 2; i < argc; ++i) {
        std::string p = argv[i], out;
        for (size_t k = 0; k < p.size(); ++k) {
            if (p[k] == '\\' && k + 1 < p.size() && p[k + 1] == 'n') {
                out.push_back('\n');
                ++k;
            } else {
                out.push_back(p[k]);
            }
        }
        pages.push_back(out);
    }
    return writeTextPdf(argv[1], pages) ? 0 : 1;
}
