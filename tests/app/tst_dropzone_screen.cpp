// The Dropzone against a scripted backend: drops, picks, the batch, the review and routing.
#include "app_test_env.h"
#include "fake_backend.h"
#include "file_drag.h"
#include "network_wait.h"
#include "task_wait.h"

#include "screens/dropzone/dropzone_parts.h"
#include "screens/dropzone/dropzone_screen.h"
#include "screens/dropzone/laser_scanner.h"
#include "services/api_client.h"
#include "theme/app_theme.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "utils/constants.h"
#include "widgets/dialog_seam.h"
#include "widgets/notices.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QToolButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// qFatal stops the whole test run, not just the current function, so a wrong object name ends
// everything.
template <typename T>
T* child(QWidget* root, const QString& name) {
    T* w = root->findChild<T*>(name);
    if (!w) qFatal("no child %s", qPrintable(name));
    return w;
}

// What the user sees of a widget: present and not hidden within the screen.
bool shown(QWidget* screen, const QString& name) {
    // isVisibleTo checks against the screen, so the answer does not depend on whether the screen
    // itself is on display.
    QWidget* w = screen->findChild<QWidget*>(name);
    return w && w->isVisibleTo(screen);
}

// Without a "filename" the screen routes under the file's own name.
std::string extractAnswer(const std::string& metadata, const std::string& extra = "") {
    // extra is spliced inside the outer object, so it must start with a comma. For example, extra
    // ,"ocr_used":true gives {"metadata":{...},"ocr_used":true}.
    return R"({"metadata":)" + metadata + extra + "}";
}

// Confidence 88 clears the 75 threshold. "Acme Supplies" is the vendor value the re-extract test
// expects back.
const std::string kInvoice = R"({"document_type":"Invoice","vendor_name":"Acme Supplies",)"
                             R"("total_amount":2.0,"invoice_date":"2024-03-01","confidence_score":88})";

} // namespace

// Each test function gets a fresh scripted backend, temporary folder and screen. init answers
// extract with kInvoice and route with a plain success, and tests replace either answer with on().
class TestDropzoneScreen final : public QObject {
    Q_OBJECT

    AppTestEnv app;
    // Set in each init from app.start. A later on() for the same method and path replaces the
    // earlier answer, which the route-failure test relies on.
    FakeBackend* fake = nullptr;
    // Reset last in cleanup, after the screen and backend are gone.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<DropzoneScreen> screen;
    // Counts finished network replies so tests can wait for a given number.
    std::unique_ptr<ReplyWaiter> replies;

    // By default the file starts with a PDF header line. The QFile closes when it goes out of
    // scope, so the contents are on disk when the path is returned.
    QString makeFile(const QString& name, const QByteArray& contents = "%PDF-1.4\n% test\n") {
        const QString path = dir->filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
        f.write(contents);
        return path;
    }

    DropBox* box() { return child<DropBox>(screen.get(), "dropzone_box"); }
    QPushButton* routeButton() { return child<QPushButton>(screen.get(), "approve_route_button"); }

    // Drops `paths` and waits for the extraction it starts.
    void dropAndExtract(const QStringList& paths) {
        QList<QUrl> urls;
        for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
        dragOnto(box(), urls);
        QVERIFY(replies->wait(1));
    }

    // The raw body of the latest route request.
    std::string lastRouteBody() { return fake->requestsTo("POST", "/api/route").back().body; }

private Q_SLOTS:
    void initTestCase() {
        // Dark mode is set once for the whole run. followsTheThemeSwitch switches back to dark at
        // its end, so later functions see the same palette.
        AppFonts::load();
        DesignTokens::applyMode(ThemeMode::Dark);
        AppTheme::install(ThemeMode::Dark);
    }

    void init() {
        fake = app.start();
        // The value every upload and route request is checked to carry as its token header.
        AppConstants::apiToken = QStringLiteral("tok");
        dir = std::make_unique<QTemporaryDir>();
        fake->on("POST", "/api/extract", {200, extractAnswer(kInvoice)});
        fake->on("POST", "/api/route", {200, R"({"status":"routed"})"});
        // Created before the screen, so no request the screen starts can finish uncounted.
        replies = std::make_unique<ReplyWaiter>();
        screen = std::make_unique<DropzoneScreen>();
        screen->resize(1000, 900);
        screen->show();
    }

    void cleanup() {
        // Destroys the screen before the backend stops, so no request of its own ends against a
        // stopped server.
        screen.reset();
        replies.reset();
        app.stop();
        dir.reset();
    }

    // --- Pure helpers ---

    void picksFieldIconsByPrecedence_data() {
        // The rows fix precedence. "property_type_date" holds both type and date, and type wins.
        // In "unit_price_date", price beats date. Matching is case-sensitive, so "Document_Type"
        // falls through to text fields.
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("icon");
        QTest::newRow("type") << "document_type" << int(KitIcons::kCategory);
        QTest::newRow("type wins over date") << "property_type_date" << int(KitIcons::kCategory);
        QTest::newRow("amount") << "total_amount" << int(KitIcons::kPayments);
        QTest::newRow("price") << "unit_price_date" << int(KitIcons::kPayments);
        QTest::newRow("date") << "invoice_date" << int(KitIcons::kCalendarToday);
        QTest::newRow("address") << "property_address" << int(KitIcons::kPlace);
        QTest::newRow("case-sensitive") << "Document_Type" << int(KitIcons::kTextFields);
        QTest::newRow("other") << "vendor_name" << int(KitIcons::kTextFields);
    }
    void picksFieldIconsByPrecedence() {
        QFETCH(QString, key);
        QFETCH(int, icon);
        QCOMPARE(int(DropzoneScreen::_getIconForField(key)), icon);
    }

    // --- Drops ---

    void mixedDropQueuesOnlyThePdfAndSaysWhatWasSkipped() {
        // The upper-case extension is accepted. The text file and the folder are the two skipped
        // items.
        const QByteArray contents = "%PDF-1.7\nscan bytes\n";
        const QString pdf = makeFile("scan.PDF", contents);
        const QString text = makeFile("notes.txt");
        QDir(dir->path()).mkdir("folder");
        dropAndExtract({pdf, text, dir->filePath("folder")});

        const auto notice = currentNotice(screen.get());
        QVERIFY(notice);
        QCOMPARE(notice->text, "Skipped 2 non-PDF or unreadable item(s). Only PDF files are supported.");
        QCOMPARE(notice->colour, DesignTokens::warning);
        QCOMPARE(screen->queue().size(), 1);
        // A single queued file shows no batch header.
        QVERIFY(!shown(screen.get(), "batch_header"));

        // One upload, streamed from the file under its own name, with only the token header.
        const auto uploads = fake->requestsTo("POST", "/api/extract");
        QCOMPARE(uploads.size(), size_t(1));
        QCOMPARE(uploads[0].header("X-Vellumar-Token"), "tok");
        QVERIFY(QByteArray::fromStdString(uploads[0].header("Content-Type")).startsWith("multipart/form-data"));
        QCOMPARE(uploads[0].files.size(), size_t(1));
        QCOMPARE(uploads[0].files[0].name, "file");
        QCOMPARE(uploads[0].files[0].filename, "scan.PDF");
        // A file streamed from disk goes up as octet-stream; bytes sent from memory go up as
        // application/pdf.
        QCOMPARE(uploads[0].files[0].contentType, "application/octet-stream");
        QCOMPARE(QByteArray::fromStdString(uploads[0].files[0].content), contents);
        // The review opens as soon as the first extraction has answered.
        QVERIFY(shown(screen.get(), "metadata_review"));
    }

    void dropOfNothingReadableKeepsTheQueue() {
        dropAndExtract({makeFile("a.pdf")});
        // The request count before this second drop proves the drop sends nothing.
        const int before = int(fake->requests().size());
        // A missing local file and a remote URL both count as unreadable.
        dragOnto(box(), {QUrl::fromLocalFile(dir->filePath("gone.pdf")), QUrl("https://example.com/remote.pdf")});
        QCOMPARE(currentNotice(screen.get())->text,
                 "Skipped 2 non-PDF or unreadable item(s). Only PDF files are supported.");
        // The first drop's queue survives a drop with nothing usable in it.
        QCOMPARE(screen->queue().size(), 1);
        QCOMPARE(int(fake->requests().size()), before);
    }

    void itemWithOnlyContentsIsSentFromMemory() {
        const QByteArray bytes = "%PDF-1.4 in memory";
        // An item with no path but with contents is sent from memory. The test awaits the task the
        // call returns.
        waitForTask(screen->_handleDroppedFiles({DroppedItem{QString(), "memo \"q\".pdf", bytes}}));
        const auto upload = fake->requestsTo("POST", "/api/extract").at(0);
        QCOMPARE(upload.files.at(0).contentType, "application/pdf");
        // The quotes travel percent-encoded in the upload's filename.
        QCOMPARE(upload.files.at(0).filename, "memo %22q%22.pdf");
        QCOMPARE(QByteArray::fromStdString(upload.files.at(0).content), bytes);
        // The size comes from the in-memory bytes.
        QCOMPARE(screen->currentFile()->size, bytes.size());
    }

    void draggingHighlightsTheBox() {
        DropBox* b = box();
        QCOMPARE(b->headline(), "Drag & drop PDF files here, or click to browse");
        QCOMPARE(b->subline(), QString::fromUtf8("Batch upload supported \u00B7 Processed locally on this computer"));
        // The false argument makes a drag that enters the box but is not released, as isDragging
        // confirms.
        dragOnto(b, {QUrl::fromLocalFile(makeFile("a.pdf"))}, false);
        QVERIFY(screen->isDragging());
        QCOMPARE(b->headline(), "Release to queue PDF files");
        QCOMPARE(b->fill(), DesignTokens::surfaceRaised);
        QCOMPARE(b->border(), QColor(0xFF4F46E5));
        QCOMPARE(b->borderWidth(), 1.5);
        QCOMPARE(b->icon(), KitIcons::kDownloadDone);
        // A leave event sent directly ends the drag and restores the resting look.
        QDragLeaveEvent leave;
        QApplication::sendEvent(b, &leave);
        QVERIFY(!screen->isDragging());
        QCOMPARE(b->fill(), DesignTokens::surface);
        QCOMPARE(b->border(), DesignTokens::surfaceBorder);
        QCOMPARE(b->borderWidth(), 1.0);
    }

    // --- The batch ---

    void batchOfThreeAdvancesByItself() {
        // Echoes each upload's filename as the vendor, so every review can be matched to its file.
        fake->on("POST", "/api/extract", [](const FakeBackend::Request& r) {
            return FakeBackend::Reply{
                200, extractAnswer(R"({"vendor_name":")" + r.files.at(0).filename + R"(","confidence_score":90})")};
        });
        dropAndExtract({makeFile("a.pdf"), makeFile("b.pdf"), makeFile("c.pdf")});
        auto* header = child<QLabel>(screen.get(), "batch_label");
        QVERIFY(shown(screen.get(), "batch_header"));
        QCOMPARE(header->text(), "Batch queue: file 1 of 3");
        // The chips are named queue_chip_N in queue order.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(child<QPushButton>(screen.get(), QStringLiteral("queue_chip_%1").arg(i))->text(),
                     QString(QChar('a' + i)) + ".pdf");
        QVERIFY(child<QPushButton>(screen.get(), "queue_chip_0")->isChecked());

        for (int i = 0; i < 3; ++i) {
            const QString name = QString(QChar('a' + i)) + ".pdf";
            QCOMPARE(child<QLineEdit>(screen.get(), "field_vendor_name")->text(), name);
            routeButton()->click();
            QVERIFY(screen->isProcessing());
            QVERIFY(shown(screen.get(), "laser_scanner"));
            // Route, and the next file's extraction without anything pressed.
            QVERIFY(replies->wait(i < 2 ? 2 : 1));
            QCOMPARE(currentNotice(screen.get())->text, "Organized and routed " + name);
            QCOMPARE(currentNotice(screen.get())->colour, DesignTokens::success);
            if (i < 2) {
                QCOMPARE(header->text(), QStringLiteral("Batch queue: file %1 of 3").arg(i + 2));
                QVERIFY(child<QPushButton>(screen.get(), QStringLiteral("queue_chip_%1").arg(i + 1))->isChecked());
            }
        }
        // One extraction per file, none repeated.
        QCOMPARE(fake->requestsTo("POST", "/api/extract").size(), size_t(3));
        // After the last file is routed the queue is empty and the screen is back at the box with
        // no current file.
        QVERIFY(screen->queue().isEmpty());
        QVERIFY(!shown(screen.get(), "batch_header"));
        QVERIFY(shown(screen.get(), "dropzone_box"));
        QVERIFY(!screen->currentFile());
    }

    void newDropReplacesTheQueue() {
        dropAndExtract({makeFile("a.pdf"), makeFile("b.pdf")});
        // The second drop replaces the first queue instead of extending it.
        dropAndExtract({makeFile("c.pdf")});
        QCOMPARE(screen->queue().size(), 1);
        QCOMPARE(screen->queue()[0].name, "c.pdf");
        QVERIFY(!shown(screen.get(), "batch_header"));
    }

    void fileDeletedBeforeItsTurnIsReportedAndTheBatchGoesOn() {
        const QString b = makeFile("b.pdf");
        dropAndExtract({makeFile("a.pdf"), b, makeFile("c.pdf")});
        // b is removed after the batch is queued but before its turn comes.
        QVERIFY(QFile::remove(b));
        routeButton()->click();
        // Only the route reply comes back; b fails locally when it is read, so nothing is sent for
        // it.
        QVERIFY(replies->wait(1));
        // Nothing was sent for the vanished file; the error says which file and why.
        QVERIFY(!screen->isProcessing());
        QCOMPARE(fake->requestsTo("POST", "/api/extract").size(), size_t(1));
        QVERIFY(shown(screen.get(), "dropzone_error_banner"));
        // The error names the file and gives the operating system's reason.
        QCOMPARE(*screen->errorMessage(), "Cannot read b.pdf: No such file or directory");
        // The batch stays on file 2, the one that failed.
        QCOMPARE(child<QLabel>(screen.get(), "batch_label")->text(), "Batch queue: file 2 of 3");
        QVERIFY(shown(screen.get(), "dropzone_box"));

        // The next chip carries on with the batch.
        auto* third = child<QPushButton>(screen.get(), "queue_chip_2");
        QVERIFY(third->isEnabled());
        third->click();
        QVERIFY(replies->wait(1));
        QVERIFY(!screen->errorMessage());
        QCOMPARE(screen->currentFile()->name, "c.pdf");
        QVERIFY(shown(screen.get(), "metadata_review"));
    }

    void choosingTheCurrentChipExtractsAgainAndDropsEdits() {
        dropAndExtract({makeFile("a.pdf"), makeFile("b.pdf")});
        child<QLineEdit>(screen.get(), "field_vendor_name")->setText("edited");
        // Choosing the current chip extracts again and discards the edit.
        child<QPushButton>(screen.get(), "queue_chip_0")->click();
        QVERIFY(screen->isProcessing());
        // While the extraction runs, the other chips and the clear button are disabled.
        QVERIFY(!child<QPushButton>(screen.get(), "queue_chip_1")->isEnabled());
        QVERIFY(!child<QPushButton>(screen.get(), "clear_queue_button")->isEnabled());
        QVERIFY(replies->wait(1));
        QCOMPARE(fake->requestsTo("POST", "/api/extract").size(), size_t(2));
        // The field shows the fresh kInvoice vendor, not the edit.
        QCOMPARE(child<QLineEdit>(screen.get(), "field_vendor_name")->text(), "Acme Supplies");
    }

    void clearQueueReturnsToTheEmptyBox() {
        dropAndExtract({makeFile("a.pdf"), makeFile("b.pdf")});
        child<QPushButton>(screen.get(), "clear_queue_button")->click();
        QVERIFY(screen->queue().isEmpty());
        QVERIFY(!screen->extractedMetadata());
        QVERIFY(screen->controllers().empty());
        QVERIFY(shown(screen.get(), "dropzone_box"));
        QVERIFY(!shown(screen.get(), "batch_header"));
        // Only the first extraction ever reached the backend; clearing sends nothing.
        QCOMPARE(int(fake->requests().size()), 1);
    }

    // --- The picker ---

    void pickerQueuesThePickedFilesAndCancelChangesNothing() {
        DialogSeam::FileRequest asked{};
        // 1536 bytes is shown as 1536 / 1024 = "1.5 KB".
        const QString a = makeFile("a.pdf", QByteArray(1536, 'x'));
        DialogSeam::setFilePickerHandler([&](const DialogSeam::FileRequest& r) {
            asked = r;
            // b.pdf is written when the picker is asked, inside the handler.
            return QStringList{a, makeFile("b.pdf")};
        });
        waitForTask(screen->_pickFile());
        QCOMPARE(int(asked.kind), int(DialogSeam::FileKind::OpenFiles));
        QVERIFY(asked.filter.contains("*.pdf"));
        QCOMPARE(screen->queue().size(), 2);
        QCOMPARE(child<QLabel>(screen.get(), "file_size")->text(), "1.5 KB");

        // An empty list means the picker was cancelled, and queue and metadata stay as they were.
        DialogSeam::setFilePickerHandler([](const DialogSeam::FileRequest&) { return QStringList{}; });
        waitForTask(screen->_pickFile());
        QCOMPARE(screen->queue().size(), 2);
        QVERIFY(screen->extractedMetadata());

        DialogSeam::setFilePickerHandler(
            [&](const DialogSeam::FileRequest&) { return QStringList{dir->filePath("missing.pdf")}; });
        waitForTask(screen->_pickFile());
        // Read errors from the picker get the "Error picking file: " prefix, and the queue is
        // kept.
        QCOMPARE(*screen->errorMessage(), "Error picking file: Cannot read missing.pdf: No such file or directory");
        QCOMPARE(screen->queue().size(), 2);
        // Closing the banner clears the error message as well as hiding the banner.
        child<QToolButton>(child<QWidget>(screen.get(), "dropzone_error_banner"), "banner_close")->click();
        QVERIFY(!screen->errorMessage());
        QVERIFY(!shown(screen.get(), "dropzone_error_banner"));
    }

    // --- Extraction answers ---

    void confidenceDecidesTheReview_data() {
        // The threshold of 75 is inclusive. A fractional number and null count as 0. A numeric
        // string is trimmed and read. A missing key shows 0 but is not sent with the route.
        QTest::addColumn<QString>("confidence"); // the JSON member, or empty for none
        QTest::addColumn<int>("score");
        QTest::addColumn<QString>("sent"); // confidence_score in the route body, or empty for absent
        QTest::newRow("74 is below") << R"("confidence_score":74)" << 74 << "74";
        QTest::newRow("75 passes") << R"("confidence_score":75)" << 75 << "75";
        QTest::newRow("82.5 counts as 0") << R"("confidence_score":82.5)" << 0 << "0";
        QTest::newRow("null counts as 0") << R"("confidence_score":null)" << 0 << "0";
        QTest::newRow("text number") << R"("confidence_score":" 91 ")" << 91 << "91";
        QTest::newRow("missing: 0, not sent") << "" << 0 << "";
    }
    void confidenceDecidesTheReview() {
        QFETCH(QString, confidence);
        QFETCH(int, score);
        QFETCH(QString, sent);
        std::string metadata = R"({"vendor_name":"Acme")";
        // For the row "75 passes" this builds {"vendor_name":"Acme","confidence_score":75}.
        if (!confidence.isEmpty()) metadata += "," + confidence.toStdString();
        metadata += "}";
        fake->on("POST", "/api/extract", {200, extractAnswer(metadata)});
        dropAndExtract({makeFile("a.pdf")});

        const bool passes = score >= 75;
        auto* ring = child<ConfidenceRing>(screen.get(), "confidence_indicator");
        QCOMPARE(ring->score(), score);
        QCOMPARE(ring->label(), QString::number(score) + "%");
        QCOMPARE(ring->color(), passes ? DesignTokens::success : DesignTokens::warning);
        QCOMPARE(shown(screen.get(), "low_confidence_banner"), !passes);
        if (!passes)
            QCOMPARE(child<DropzoneBanner>(screen.get(), "low_confidence_banner")->text(),
                     QStringLiteral("Confidence score (%1%) is below the 75% threshold. This file routes to "
                                    "Organized_Archives/Manual_Review/ for review.")
                         .arg(score));
        // The button text doubles its ampersand to escape the mnemonic, so it is undone before
        // comparing.
        QCOMPARE(routeButton()->text().replace("&&", "&"), passes ? "Approve & Route" : "Route to Manual Review");
        // The confidence is shown in the ring only, never as an editable field.
        QVERIFY(!screen->findChild<QLineEdit*>("field_confidence_score"));

        routeButton()->click();
        QVERIFY(replies->wait(1));
        const ordered_json body = ordered_json::parse(lastRouteBody());
        if (sent.isEmpty()) {
            QVERIFY(!body["metadata"].contains("confidence_score"));
        } else {
            // When it is sent, it is sent as a JSON integer, even when the answer gave text.
            QVERIFY(body["metadata"]["confidence_score"].is_number_integer());
            QCOMPARE(body["metadata"]["confidence_score"].get<int>(), sent.toInt());
        }
    }

    void routeBodyKeepsOrderAndConvertsTheAmount() {
        fake->on("POST", "/api/extract",
                 {200, extractAnswer(R"({"vendor_name":"Acme","total_amount":120.5,"confidence_score":88})")});
        dropAndExtract({makeFile("inv.pdf")});
        // The extracted 120.5 is shown as typed text; clearing the field makes the amount go out
        // as 0.0.
        QCOMPARE(child<QLineEdit>(screen.get(), "field_total_amount")->text(), "120.5");
        child<QLineEdit>(screen.get(), "field_total_amount")->clear();
        routeButton()->click();
        QVERIFY(replies->wait(1));
        const auto route = fake->requestsTo("POST", "/api/route").back();
        QCOMPARE(route.header("Content-Type"), "application/json");
        QCOMPARE(route.header("X-Vellumar-Token"), "tok");
        // The exact body is compared, so key order must match the extraction's order.
        QCOMPARE(
            route.body,
            R"({"filename":"inv.pdf","metadata":{"vendor_name":"Acme","total_amount":0.0,"confidence_score":88}})");
    }

    // The backend may stage the upload under another name than the file's own (a quote travels
    // escaped in the upload header); routing must use the backend's name or it finds nothing.
    void routesUnderTheNameTheBackendStagedTheUploadAs() {
        // The fake answers with the staged name exactly as it arrived in the upload.
        fake->on("POST", "/api/extract", [](const FakeBackend::Request& r) {
            return FakeBackend::Reply{200, R"({"filename":")" + r.files.at(0).filename +
                                               R"(","metadata":{"vendor_name":"Acme","confidence_score":90}})"};
        });
        dropAndExtract({makeFile(QStringLiteral("say \"hi\".pdf"))});
        const std::string staged = fake->requestsTo("POST", "/api/extract").back().files.at(0).filename;
        // The quotes did not survive into the staged name, so it differs from the file's own name.
        QVERIFY(staged.find('"') == std::string::npos);
        routeButton()->click();
        QVERIFY(replies->wait(1));
        QCOMPARE(nlohmann::json::parse(lastRouteBody())["filename"].get<std::string>(), staged);
        // The notice still uses the file's own name, quotes included.
        QCOMPARE(currentNotice(screen.get())->text, QStringLiteral("Organized and routed say \"hi\".pdf"));
    }

    void valuesBecomeFieldTexts() {
        fake->on("POST", "/api/extract",
                 {200, extractAnswer(R"({"a":2.0,"b":7,"c":true,"d":null,"e":"x","total_amount":" 3,5 ",)"
                                     R"("confidence_score":80})")});
        dropAndExtract({makeFile("a.pdf")});
        // Numbers, booleans and strings are shown as their JSON text, and null as empty.
        const QStringList expected{"2.0", "7", "true", "", "x", " 3,5 "};
        const QStringList keys{"a", "b", "c", "d", "e", "total_amount"};
        for (int i = 0; i < keys.size(); ++i)
            QCOMPARE(child<QLineEdit>(screen.get(), "field_" + keys[i])->text(), expected[i]);
        routeButton()->click();
        QVERIFY(replies->wait(1));
        // On route, every field but the amount goes out as a string. The amount " 3,5 " does not
        // parse as a number and becomes 0.0; confidence stays an integer.
        QCOMPARE(lastRouteBody(), R"({"filename":"a.pdf","metadata":{"a":"2.0","b":"7","c":"true","d":"","e":"x",)"
                                  R"("total_amount":0.0,"confidence_score":80}})");
    }

    void duplicateAndOcrAreShownAndRoutingStaysAllowed() {
        fake->on("POST", "/api/extract",
                 {200, extractAnswer(kInvoice, R"(,"duplicate_warning":{"original_name":"old.pdf",)"
                                               R"("routed_path":"Invoice/Acme/old.pdf"},"ocr_used":true)")});
        dropAndExtract({makeFile("a.pdf")});
        // The banner quotes the original's name and its routed path.
        QCOMPARE(child<DropzoneBanner>(screen.get(), "duplicate_banner")->text(),
                 "Duplicate file detected (exact SHA-256 match with \"old.pdf\" at Invoice/Acme/old.pdf). Routing "
                 "anyway creates a separate numbered copy.");
        QVERIFY(shown(screen.get(), "ocr_badge"));
        // A duplicate still leaves routing enabled.
        QVERIFY(routeButton()->isEnabled());

        // Only a literal true means OCR; a null warning means none.
        fake->on("POST", "/api/extract",
                 {200, extractAnswer(kInvoice, R"(,"duplicate_warning":null,"ocr_used":"true")")});
        dropAndExtract({makeFile("b.pdf")});
        // findChild returning null means the banner and badge are absent, not merely hidden.
        QVERIFY(!screen->findChild<QWidget*>("duplicate_banner"));
        QVERIFY(!screen->findChild<QWidget*>("ocr_badge"));
    }

    void unreadableFileOffersNoMarkerOrFlag() {
        fake->on("POST", "/api/extract",
                 {200, extractAnswer(R"({"document_type":"Corrupted_File","vendor_name":"Corrupted_File",)"
                                     R"("total_amount":null,"ocr_used":true,"confidence_score":0})")});
        dropAndExtract({makeFile("bad.pdf")});
        // The Corrupted_File marker is not shown as a field value; those fields stay blank.
        QCOMPARE(child<QLineEdit>(screen.get(), "field_document_type")->text(), QString());
        QCOMPARE(child<QLineEdit>(screen.get(), "field_vendor_name")->text(), QString());
        QVERIFY(!screen->findChild<QLineEdit*>("field_ocr_used"));
        QCOMPARE(child<DropzoneBanner>(screen.get(), "dropzone_error_banner")->text(),
                 QStringLiteral("This file could not be read"));
        routeButton()->click();
        QVERIFY(replies->wait(1));
        // Neither the marker nor the ocr_used flag reaches the route body.
        QVERIFY(lastRouteBody().find("Corrupted_File") == std::string::npos);
        QVERIFY(lastRouteBody().find("ocr_used") == std::string::npos);
        // The note was about the file just routed: it goes with it.
        QTRY_VERIFY(shown(screen.get(), "dropzone_box"));
        QVERIFY(!shown(screen.get(), "dropzone_error_banner"));
    }

    void routedNoticeNamesTheFolder_data() {
        // The notice's folder is routed_path without its last segment. When no path is given, the
        // notice names only the file.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("notice");
        QTest::newRow("filed")
            << R"({"status":"completed","routed_path":"Organized_Archives/Invoice/Acme_Supplies/a.pdf"})"
            << "Organized and routed a.pdf into Organized_Archives/Invoice/Acme_Supplies";
        QTest::newRow("to review")
            << R"({"status":"pending_review","routed_path":"Organized_Archives/Manual_Review/a.pdf"})"
            << "Organized and routed a.pdf into Organized_Archives/Manual_Review";
        QTest::newRow("no path said") << R"({"status":"routed"})"
                                      << "Organized and routed a.pdf";
    }
    void routedNoticeNamesTheFolder() {
        QFETCH(QString, answer);
        QFETCH(QString, notice);
        fake->on("POST", "/api/route", {200, answer.toStdString()});
        dropAndExtract({makeFile("a.pdf")});
        routeButton()->click();
        QVERIFY(replies->wait(1));
        QCOMPARE(currentNotice(screen.get())->text, notice);
    }

    void extractionFailuresShowABannerAndKeepTheQueue_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("message");
        // A detail string becomes the message, with an "Exception: " prefix removed. Other
        // failures get the generic text, except a 200 whose body is not JSON, which gets its own
        // message.
        QTest::newRow("detail") << 422 << R"({"detail":"The uploaded file is not a PDF."})"
                                << "The uploaded file is not a PDF.";
        QTest::newRow("prefix removed") << 500 << R"({"detail":"Exception: disk full"})"
                                        << "disk full";
        QTest::newRow("no detail") << 500 << R"({"error":"x"})"
                                   << "Failed to extract document";
        QTest::newRow("null detail") << 500 << R"({"detail":null})"
                                     << "Failed to extract document";
        QTest::newRow("not JSON") << 502 << "Bad gateway"
                                  << "Failed to extract document";
        QTest::newRow("200 without metadata") << 200 << R"({"filename":"a.pdf"})"
                                              << "Failed to extract document";
        QTest::newRow("200 not JSON") << 200 << "<html>"
                                      << "The backend's answer is not valid JSON.";
    }
    void extractionFailuresShowABannerAndKeepTheQueue() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, message);
        fake->on("POST", "/api/extract", {status, body.toStdString()});
        // Two files are dropped so the test can show the whole queue and the batch header survive
        // the failure.
        dropAndExtract({makeFile("a.pdf"), makeFile("b.pdf")});
        QCOMPARE(*screen->errorMessage(), message);
        QCOMPARE(child<DropzoneBanner>(screen.get(), "dropzone_error_banner")->text(), message);
        QVERIFY(!screen->isProcessing());
        QVERIFY(!screen->extractedMetadata());
        QCOMPARE(screen->queue().size(), 2);
        // The failed file stays current, so it can be extracted again.
        QCOMPARE(screen->currentFile()->name, "a.pdf");
        QVERIFY(shown(screen.get(), "dropzone_box"));
        QVERIFY(shown(screen.get(), "batch_header"));
    }

    void unreachableBackendIsABanner() {
        // With the fake stopped the connection is refused, and the banner carries the network
        // error text.
        fake->stop();
        dropAndExtract({makeFile("a.pdf")});
        QVERIFY(screen->errorMessage());
        QVERIFY(screen->errorMessage()->contains("refused", Qt::CaseInsensitive));
        QVERIFY(shown(screen.get(), "dropzone_box"));
    }

    // --- Routing failures ---

    void failedRouteKeepsTheEditsForAnotherTry() {
        fake->on("POST", "/api/route", {500, R"({"detail":"Archive is read-only"})"});
        dropAndExtract({makeFile("a.pdf")});
        child<QLineEdit>(screen.get(), "field_vendor_name")->setText("Acme Corp");
        routeButton()->click();
        QVERIFY(replies->wait(1));
        QCOMPARE(currentNotice(screen.get())->text, "Routing error: Exception: Archive is read-only");
        QCOMPARE(currentNotice(screen.get())->colour, DesignTokens::error);
        QVERIFY(shown(screen.get(), "metadata_review"));
        QCOMPARE(child<QLineEdit>(screen.get(), "field_vendor_name")->text(), "Acme Corp");

        fake->on("POST", "/api/route", {404, R"({"message":"gone"})"});
        routeButton()->click();
        QVERIFY(replies->wait(1));
        QCOMPARE(currentNotice(screen.get())->text, "Routing error: Exception: Failed to route document");
        const auto routes = fake->requestsTo("POST", "/api/route");
        QCOMPARE(routes.size(), size_t(2));
        QCOMPARE(routes[0].body, routes[1].body);
        QVERIFY(routes[1].body.find("\"vendor_name\":\"Acme Corp\"") != std::string::npos);

        // A 200 counts as routed even though the body "routed" is not JSON.
        fake->on("POST", "/api/route", {200, "routed"});
        routeButton()->click();
        QVERIFY(replies->wait(1));
        QCOMPARE(currentNotice(screen.get())->text, "Organized and routed a.pdf");
        QVERIFY(shown(screen.get(), "dropzone_box"));
    }

    void followsTheThemeSwitch() {
        fake->on("POST", "/api/extract", {500, R"({"detail":"busy"})"});
        dropAndExtract({makeFile("a.pdf")});
        fake->on("POST", "/api/extract", {200, extractAnswer(kInvoice)});
        // The new palette reaches the widgets through the event loop.
        DesignTokens::applyMode(ThemeMode::Light);
        AppTheme::install(ThemeMode::Light);
        QCoreApplication::processEvents();
        auto* bannerText = child<QLabel>(child<QWidget>(screen.get(), "dropzone_error_banner"), "banner_text");
        const QColor bannerColour = bannerText->palette().color(QPalette::WindowText);
        // Extracts a.pdf again, now with a 200 answer, so the file size label is built while light
        // mode is on.
        waitForTask(screen->_chooseQueued(0));
        const QColor sizeColour = child<QLabel>(screen.get(), "file_size")->palette().color(QPalette::WindowText);
        DesignTokens::applyMode(ThemeMode::Dark);
        AppTheme::install(ThemeMode::Dark);
        QCoreApplication::processEvents();
        // The first two values are the colours read in light mode, the last is the size label's
        // colour after switching back to dark.
        QCOMPARE(bannerColour, QColor(0xFFDC2626));
        QCOMPARE(sizeColour, QColor(0xFF52525B));
        QCOMPARE(child<QLabel>(screen.get(), "file_size")->palette().color(QPalette::WindowText), QColor(0xFFA1A1AA));
    }

    // --- Lifetime ---

    void destroyedWhileExtractingDropsTheAnswer() {
        // The 300 ms delay keeps the request open while the screen is destroyed.
        fake->on("POST", "/api/extract", FakeBackend::Reply{200, extractAnswer(kInvoice)}.withDelay(300ms));
        dragOnto(box(), {QUrl::fromLocalFile(makeFile("a.pdf"))});
        QVERIFY(screen->isProcessing());
        screen.reset();
        // The reply still finishes after the screen is gone, and the single extract request shows
        // nothing was sent again.
        QVERIFY(replies->wait(1));
        QCOMPARE(fake->requestsTo("POST", "/api/extract").size(), size_t(1));
    }
};

QTEST_MAIN(TestDropzoneScreen)
#include "tst_dropzone_screen.moc"
