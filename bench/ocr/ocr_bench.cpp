// OCR quality and speed on scans with transcripts, in one run:
//  - the product: the text extraction the backend files with (poppler, then PageOcr on pages
//    without text, pages read in parallel);
//  - the tesseract program, run by hand on the picture embedded in each page.
// Word recall: the share of the transcript's words (NAME.txt) that the OCR text contains, each
// word counted as often as it occurs. Words are compared lower-cased, with punctuation at
// their ends cut off.
#include "pipeline/ocr.h"
#include "pipeline/ocr_image.h"
#include "pipeline/page_text_extractor.h"
#include "pipeline/pdf_images.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Handed to posix_spawnp so the tesseract child gets this process's environment, PATH included.
extern char** environ;

namespace {

// Counts each word as a multiset. Tokens are split on whitespace and trimmed at both ends of every
// character that is neither an ASCII letter or digit nor a byte >= 0x80, so UTF-8 letters survive.
// They are then lower-cased byte by byte, and tokens that trim to nothing are skipped. For
// example, "Rent," and "rent" both count as "rent", "--" is dropped, and "a-b" stays "a-b".
std::map<std::string, int> words(const std::string& text) {
    std::map<std::string, int> out;
    std::istringstream in(text);
    std::string w;
    while (in >> w) {
        auto keep = [](unsigned char c) { return std::isalnum(c) || c >= 0x80; };
        std::size_t b = 0, e = w.size();
        while (b < e && !keep(static_cast<unsigned char>(w[b]))) ++b;
        while (e > b && !keep(static_cast<unsigned char>(w[e - 1]))) --e;
        if (b == e) continue;
        std::string t = w.substr(b, e - b);
        for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ++out[t];
    }
    return out;
}

// Words of `truth` found in `read` (as a multiset), and how many words `truth` has.
std::pair<int, int> recall(const std::string& truth, const std::string& read) {
    const auto t = words(truth), r = words(read);
    int found = 0, total = 0;
    for (const auto& [w, n] : t) {
        total += n;
        auto it = r.find(w);
        // Credit per word is capped at the transcript's count: "rent" 3 times in the truth and 5
        // times in the OCR text gives 3, and once in the OCR text gives 1. Extra or repeated OCR
        // words therefore never push found above total.
        if (it != r.end()) found += std::min(n, it->second);
    }
    return {found, total};
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// `tesseract IMAGE stdout`, its standard output.
std::string runTesseract(const std::string& image) {
    int out[2];
    // If the pipe fails, the result is empty text, which scores as no words read.
    if (::pipe(out) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // In the child, stdout becomes the pipe's write end, the read end is closed, and stderr goes
    // to /dev/null, so only the recognised text reaches the pipe.
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::string a0 = "tesseract", a2 = "stdout";
    std::string a1 = image;
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "tesseract", &fa, nullptr, argv, environ);
    // The parent closes its write end right after spawning. While that end stays open in this
    // process, read() below would never see end of file.
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    std::string text;
    // If the spawn fails (for example, tesseract is not on PATH), there is no child to read from
    // or reap, and the text stays empty.
    if (rc == 0) {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    ::close(out[0]);
    return text;
}

// The picture a person would hand to the tesseract program: the embedded file itself when it
// is a JPEG, else the decoded (or rendered) page saved as PNG.
std::optional<std::string> saveImage(const std::string& pdf, int page, const fs::path& stem) {
    auto reader = PdfImageReader::open(pdf);
    if (reader) {
        auto layout = reader->layout(page);
        // A JPEG image is written out byte for byte, without re-encoding. Every other case,
        // including a reader that failed to open, goes through pageSource at 300 dpi.
        if (layout && layout->image && layout->image->encoding == "jpeg") {
            const auto path = stem.string() + ".jpg";
            std::ofstream(path, std::ios::binary) << layout->image->data;
            return path;
        }
    }
    auto source = pageSource(pdf, page, 300, reader);
    if (!source) return std::nullopt;
    const auto path = stem.string() + ".png";
    // A failed PNG write yields nullopt, and the caller then skips that page.
    if (pixWrite(path.c_str(), source->pix.get(), IFF_PNG) != 0) return std::nullopt;
    return path;
}

// VmHWM is the process's peak resident size in kB. stod skips the spaces after the label and stops
// at " kB", and dividing by 1024 gives MiB. If the line is missing, the result is 0.
double peakRssMb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// A PDF of the given JPEG pages (grey), each drawn over a Letter page.
void writeJpegPdf(const std::string& path, const std::vector<std::pair<std::string, std::pair<int, int>>>& pages) {
    // The object lambda numbers objects from 1 in call order and records each one's byte offset
    // for the xref table. Object 1 is the catalog and 2 the page tree; page i then gets the page
    // at 3+3i, its content at 4+3i and its image at 5+3i. With two pages, the pages are 3 and 6,
    // the contents 4 and 7, and the images 5 and 8.
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    auto object = [&](const std::string& body) {
        offsets.push_back(out.size());
        out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    const int n = static_cast<int>(pages.size());
    object("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    // These ids must follow the same 3+3i layout that the loop below creates, or /Kids points at
    // the wrong objects.
    for (int i = 0; i < n; ++i) kids += std::to_string(3 + 3 * i) + " 0 R ";
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
    for (int i = 0; i < n; ++i) {
        const int id = 3 + 3 * i;
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im " +
               std::to_string(id + 2) + " 0 R >> >> /Contents " + std::to_string(id + 1) + " 0 R >>");
        // Scales the unit-square image to 612 by 792 points, so every image fills the page
        // whatever its pixel size.
        const std::string content = "q 612 0 0 792 0 0 cm /Im Do Q";
        object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
        const auto& [jpeg, size] = pages[static_cast<std::size_t>(i)];
        // DeviceGray with 8 bits matches only one-component JPEGs, which is why the multipage loop
        // keeps only those.
        object("<< /Type /XObject /Subtype /Image /Width " + std::to_string(size.first) + " /Height " +
               std::to_string(size.second) +
               " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode /Length " +
               std::to_string(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream");
    }
    const auto xref = out.size();
    // Each xref entry must be exactly 20 bytes, and both formats give 10 + 1 + 5 + 1 + 1 + 1 + 1.
    // /Size counts the free object 0 as well, hence +1.
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (auto o : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    std::ofstream(path, std::ios::binary) << out;
}

int usage() {
    std::cerr << "usage: vellumar_ocr_bench FOLDER [--limit N] [--without STEP]... [--with normalize|sharpen]\n"
                 "         [--text-height PX] [--threshold 0|1|2] [--multipage N] [--no-baseline] [--verbose]\n  "
                 "steps: native trim orientation rescale normalize deskew pagemode strokes\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const fs::path folder = argv[1];
    OcrOptions options;
    // SIZE_MAX means no limit.
    std::size_t limit = SIZE_MAX;
    std::size_t every = 1;
    int multipage = 0;
    bool verbose = false;
    bool baseline = true;
    fs::path dump, saveTo;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--limit" && i + 1 < argc) {
            limit = std::stoul(argv[++i]);
        } else if (a == "--every" && i + 1 < argc) {
            // --every 0 is taken as 1, keeping every file.
            every = std::max<std::size_t>(1, std::stoul(argv[++i]));
        } else if (a == "--text-height" && i + 1 < argc) {
            options.targetTextHeight = std::stoi(argv[++i]);
        } else if (a == "--threshold" && i + 1 < argc) {
            options.thresholding = std::stoi(argv[++i]);
        } else if (a == "--multipage" && i + 1 < argc) {
            multipage = std::stoi(argv[++i]);
        } else if (a == "--no-baseline") {
            baseline = false;
        } else if (a == "--dump" && i + 1 < argc) {
            dump = argv[++i];
            fs::create_directories(dump);
        } else if (a == "--save-images" && i + 1 < argc) {
            saveTo = argv[++i];
        } else if (a == "--verbose") {
            verbose = true;
        } else if (a == "--with" && i + 1 < argc) {
            const std::string s = argv[++i];
            // Maps a step name to a field of options, so one lookup sets the right flag. --with
            // can only switch a step on, and --without below only off.
            std::map<std::string, bool*> steps{{"normalize", &options.normalize}, {"sharpen", &options.sharpen}};
            if (!steps.count(s)) return usage();
            *steps[s] = true;
        } else if (a == "--without" && i + 1 < argc) {
            const std::string s = argv[++i];
            std::map<std::string, bool*> steps{
                {"native", &options.nativeImage},      {"trim", &options.trimBorder},
                {"orientation", &options.orientation}, {"rescale", &options.rescale},
                {"normalize", &options.normalize},     {"deskew", &options.deskew},
                {"pagemode", &options.pageMode},       {"strokes", &options.strokeVariants}};
            // An unknown step name ends the run with the usage exit code 2.
            if (!steps.count(s)) return usage();
            *steps[s] = false;
        } else {
            return usage();
        }
    }
    std::vector<fs::path> pdfs;
    for (const auto& e : fs::directory_iterator(folder)) {
        const auto p = e.path();
        // Only PDFs that have a NAME.txt transcript next to them are benchmarked.
        if (p.extension() == ".pdf" && fs::exists(fs::path(p).replace_extension(".txt"))) pdfs.push_back(p);
    }
    // Sorted because directory_iterator order is unspecified; --every and --limit then pick the
    // same files on every run.
    std::sort(pdfs.begin(), pdfs.end());
    const std::vector<fs::path> everyPdf = pdfs; // the multipage scan draws on the whole folder
    if (every > 1) {
        std::vector<fs::path> sample;
        // Keeps indices 0, N, 2N, and so on: 10 files with --every 3 give 0, 3, 6 and 9. --limit
        // is applied after this sampling.
        for (std::size_t i = 0; i < pdfs.size(); i += every) sample.push_back(pdfs[i]);
        pdfs = std::move(sample);
    }
    if (pdfs.size() > limit) pdfs.resize(limit);
    if (pdfs.empty()) {
        std::cerr << "no NAME.pdf with NAME.txt in " << folder << "\n";
        return 1;
    }
    // With --save-images, the program only writes the pictures and exits, and no OCR runs.
    if (!saveTo.empty()) {
        // Only the pictures the program would be handed, NAME-PAGE.jpg|png, for other benches.
        fs::create_directories(saveTo);
        for (const auto& pdf : pdfs) {
            const auto reader = PdfImageReader::open(pdf.string());
            // A PDF that the image reader cannot open is still tried as a single page, through
            // rendering.
            const int count = reader ? reader->pageCount() : 1;
            for (int i = 0; i < count; ++i)
                if (auto image =
                        saveImage(pdf.string(), i, saveTo / (pdf.stem().string() + "-" + std::to_string(i + 1))))
                    std::printf("%s\n", image->c_str());
        }
        return 0;
    }
    // Named after the pid, so runs in parallel do not share images.
    const fs::path tmp = fs::temp_directory_path() / ("vellumar-ocr-bench-" + std::to_string(::getpid()));
    fs::create_directories(tmp);

    auto ocr = std::make_shared<PageOcr>(nullptr, 300, options);
    PageTextExtractor extractor;
    // The shared_ptr is captured by value, so the PageOcr lives as long as the hook. The page
    // number the extractor passes is turned into ocrPage's index by subtracting one.
    extractor.setOcrHook([ocr](const std::string& pdf, int page) { return ocr->ocrPage(pdf, page - 1); });

    long found = 0, total = 0, tFound = 0, tTotal = 0;
    int pages = 0, tPages = 0, unread = 0;
    double seconds = 0, tSeconds = 0;
    for (const auto& pdf : pdfs) {
        const std::string truth = slurp(fs::path(pdf).replace_extension(".txt"));
        auto t0 = Clock::now();
        const PdfText text = extractor.extract(pdf.string());
        // The time covers the whole extraction: text layer, OCR and parallel page reads.
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        std::string ours;
        for (const auto& p : text.pages) ours += p.text + "\n";
        pages += static_cast<int>(text.pages.size());

        std::string theirs;
        // Walks text.pageCount rather than the pages returned. Only tesseract's run is timed;
        // saving the picture is not.
        for (int i = 0; baseline && i < text.pageCount; ++i) {
            auto image = saveImage(pdf.string(), i, tmp / ("page-" + std::to_string(i)));
            // A page whose picture cannot be saved adds no tesseract text and no time, but its
            // transcript words still count in tTotal.
            if (!image) continue;
            t0 = Clock::now();
            theirs += runTesseract(*image) + "\n";
            tSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
            ++tPages;
            fs::remove(*image);
        }
        const auto [f, n] = recall(truth, ours);
        const auto [tf, tn] = recall(truth, theirs);
        found += f;
        total += n;
        tFound += tf;
        tTotal += tn;
        // Read by the program, nothing readable for us: what the filing log reports as "No readable text".
        const bool theyRead = tf * 5 >= tn && tf > 0;
        // Counts files where our text yielded no word at all.
        if (words(ours).empty() && theyRead) ++unread;
        if (!dump.empty()) {
            const auto stem = pdf.stem().string();
            std::ofstream(dump / (stem + ".ours.txt")) << ours;
            if (baseline) std::ofstream(dump / (stem + ".theirs.txt")) << theirs;
        }
        // The per-file ratios print 0 when the transcript has no words.
        if (verbose)
            std::printf("%s recall=%.3f tesseract_recall=%.3f\n", pdf.filename().c_str(), n ? double(f) / n : 0,
                        tn ? double(tf) / tn : 0);
        // Flushed per file, so progress shows even when the output is piped.
        std::fflush(stdout);
    }
    std::printf("files=%zu pages=%d\n", pdfs.size(), pages);
    // Pooled over words rather than averaged over files, so long transcripts weigh more.
    std::printf("word_recall=%.3f\n", total ? double(found) / total : 0);
    std::printf("tesseract_word_recall=%.3f\n", tTotal ? double(tFound) / tTotal : 0);
    std::printf("seconds_per_page=%.3f\n", pages ? seconds / pages : 0);
    std::printf("tesseract_seconds_per_page=%.3f\n", tPages ? tSeconds / tPages : 0);
    std::printf("unreadable_but_read_by_tesseract=%d\n", unread);
    std::printf("rss_mb=%.0f\n", peakRssMb());

    if (multipage > 0) {
        // One long scan made of the folder's JPEG pages, read as a user's file is: all its pages
        // through the extraction, in parallel.
        std::vector<std::pair<std::string, std::pair<int, int>>> images;
        // Cycles over the whole folder (everyPdf, not the sample) and takes page 0 of each file
        // whose first image is a one-component JPEG, repeating files if needed. Once i exceeds
        // twice the folder size, the first file that does not qualify stops the loop. With 10
        // files and a single usable one, asking for 50 pages ends at i = 21 with 3 pages.
        for (std::size_t i = 0; static_cast<int>(images.size()) < multipage; ++i) {
            auto reader = PdfImageReader::open(everyPdf[i % everyPdf.size()].string());
            auto layout = reader ? reader->layout(0) : std::nullopt;
            if (!layout || !layout->image || layout->image->encoding != "jpeg" || layout->image->components != 1) {
                if (i > everyPdf.size() * 2) break;
                continue;
            }
            images.push_back({layout->image->data, {layout->image->width, layout->image->height}});
        }
        const auto path = (tmp / "multipage.pdf").string();
        writeJpegPdf(path, images);
        const auto t0 = Clock::now();
        const PdfText text = extractor.extract(path);
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        int read = 0;
        // Counts the pages that went through OCR, going by their ocr flag.
        for (const auto& p : text.pages) read += p.ocr ? 1 : 0;
        std::printf("multipage_pages=%d multipage_read=%d multipage_seconds_per_page=%.3f rss_mb=%.0f\n",
                    static_cast<int>(images.size()), read, images.empty() ? 0 : s / images.size(), peakRssMb());
    }
    // The per-page pictures were already removed; this clears the multipage PDF and the directory.
    fs::remove_all(tmp);
    return 0;
}
