// The Triage Queue against a scripted backend: loading, the list and its filter, selection
// and keyboard, approve and reject, refreshes, the two layouts and the PDF panel.
#include "app_test_env.h"
#include "fake_backend.h"
#include "pdf_fixtures.h"
#include "task_wait.h"

#include "screens/triage_queue/triage_pdf_panel.h"
#include "screens/triage_queue/triage_queue_list.h"
#include "screens/triage_queue/triage_queue_screen.h"
#include "screens/triage_queue/triage_parts.h"
#include "screens/triage_queue/triage_review_panels.h"
#include "services/api_client.h"
#include "theme/design_tokens.h"
#include "utils/constants.h"
#include "utils/field_text.h"
#include "widgets/dialog_seam.h"
#include "widgets/notices.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <memory>

using nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// Builds one queue entry the way the queue endpoint returns it: a filename, a byte size (2048
// unless given) and a metadata value, which may be any JSON, including null, as several tests pass
// nullptr to get an item with no metadata at all.
ordered_json item(const std::string& name, const ordered_json& metadata, double size = 2048) {
    ordered_json i = ordered_json::object();
    i["filename"] = name;
    i["file_size"] = size;
    i["metadata"] = metadata;
    return i;
}

// Wraps the items under the "queue" key and serializes them, so an empty vector yields
// {"queue":[]}, the answer that makes the screen show its clear view.
std::string queueBody(const std::vector<ordered_json>& items) {
    ordered_json body = ordered_json::object();
    body["queue"] = items;
    return body.dump();
}

// The schema served by default: four fields to extract. The loading test counts exactly these
// four, and the approve test relies on property_address being among them, because the lease item
// lacks it and the screen appends it as an empty field.
const char* kSchema =
    R"({"industry":"real_estate","fields_to_extract":{"document_type":"kind","property_address":"where","total_amount":"sum","confidence_score":"0-100"}})";

// The three items most tests use, in this order: lease (62), Invoice (40) and scan (74). Search,
// Alt+arrow and next-item tests depend on the order, and the second and third items deliberately
// lack fields so schema fields get appended for them.
std::vector<ordered_json> threeItems() {
    return {item("lease_07.pdf",
                 ordered_json::parse(R"({"document_type":"Lease","total_amount":1200,"confidence_score":62})")),
            item("Invoice_2024.pdf", ordered_json::parse(R"({"document_type":"Invoice","confidence_score":40})")),
            item("scan_inv_88.pdf", ordered_json::parse(R"({"confidence_score":74})"))};
}

template <typename T>
T* child(QWidget* root, const QString& name) {
    // Looks the widget up by objectName anywhere below root, so names must stay unique within the
    // screen for the first match to be the intended widget.
    T* w = root->findChild<T*>(name);
    // qFatal aborts the whole test run, not just the current test, so a renamed widget stops every
    // later test from running.
    if (!w) qFatal("no child %s", qPrintable(name));
    return w;
}

// Lists the filenames in item order, so filter results can be compared with a QStringList in one
// QCOMPARE.
QStringList names(const std::vector<ordered_json>& items) {
    QStringList out;
    for (const auto& i : items) out << QString::fromStdString(i["filename"].get<std::string>());
    return out;
}

// Searches the screen's ordered key/text pairs linearly; the "<missing>" sentinel tells a removed
// field apart from one whose text is empty, which the remove-field row of the approve test needs.
QString controllerText(const TriageQueueScreen& s, const QString& key) {
    for (const auto& [k, v] : s.controllers())
        if (k == key) return v;
    return QStringLiteral("<missing>");
}

// A one-page PDF whose standard security handler refuses the empty user password.
std::string encryptedPdfBytes() {
    // Four objects, numbered 1 to 4 by their position here: catalog, page tree, one page and the
    // encryption dictionary that the trailer names with /Encrypt 4 0 R.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
        "<< /Filter /Standard /V 1 /R 2 /O <" + std::string(64, 'a') + "> /U <" + std::string(64, 'b') + "> /P -4 >>",
    };
    // The header must come first; the object offsets below are counted in bytes from the start of
    // this string.
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, because an xref entry gives the byte
        // position of its "N 0 obj" line.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    // Where the xref table begins; startxref at the end must point here, or a reader cannot find
    // the table.
    const size_t xref = pdf.size();
    // The subsection starts at object 0 with objects+1 entries; entry 0 is the head of the free
    // list, with generation 65535.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        // Each xref entry must be exactly 20 bytes: a ten-digit offset, a space, a five-digit
        // generation, a space, "n", a space and the newline. The 32-byte buffer holds that with
        // room to spare.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        pdf += line;
    }
    // The trailer names the catalog as Root and object 4 as the encryption dictionary; the
    // standard security handler also takes the first /ID string into its key computation, so the
    // ID array must be present.
    pdf +=
        "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
        " /Root 1 0 R /Encrypt 4 0 R /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>] >>\n";
    pdf += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace

// Each private slot is one test. init and cleanup around it give every test a fresh scripted
// backend, so routes and recorded requests never carry over between tests.
class TestTriageQueue final : public QObject {
    Q_OBJECT

    AppTestEnv app;
    // Replaced by init for every test; a test reconfigures routes on it mid-test to change what
    // the screen's next request receives.
    FakeBackend* fake = nullptr;

    // Scripts the three GET routes the screen uses. Tests call this again partway through to
    // change the answer the next queue load sees, so a later registration of the same route must
    // win over an earlier one.
    void serve(const std::vector<ordered_json>& items, const char* schema = kSchema) {
        fake->on("GET", "/api/triage/queue", FakeBackend::Reply{200, queueBody(items)});
        fake->on("GET", "/api/schema", FakeBackend::Reply{200, schema});
        // The PDF route is a pattern matching any file name, and it always answers with the same
        // two-page document; tests that need another PDF register the same pattern again after
        // calling serve.
        fake->on("GET", "/api/triage/pdf/.+",
                 FakeBackend::Reply{200, textPdfBytes({"page one", "page two"}), "application/pdf"});
    }

    // A shown screen of `width` whose first load has finished.
    std::unique_ptr<TriageQueueScreen> open(int width = 1280) {
        // Created with no parent, so the unique_ptr alone owns it, and resetting it destroys the
        // screen, as the in-flight test does deliberately.
        auto screen = std::make_unique<TriageQueueScreen>();
        // The height is fixed; only the width matters here, and the default of 1280 is well above
        // the 900 at which the layout turns narrow.
        screen->resize(width, 760);
        // Showing the screen is what starts its first load, as loadsWhenShownNotWhenMadeHidden
        // checks, so settle must follow show.
        screen->show();
        settle(*screen);
        return screen;
    }

    static void settle(const TriageQueueScreen& s) {
        // Waits up to ten seconds for no load, refresh or submission to be pending. On timeout the
        // failure is recorded, but QTRY only returns from this helper, so the calling test carries
        // on.
        QTRY_VERIFY_WITH_TIMEOUT(!s.isLoading() && !s.isRefreshing() && !s.isSubmitting(), 10000);
    }

    static void select(TriageQueueScreen& s, const QString& name) {
        // Selects through _selectItem with the screen's own item object rather than a click, so
        // the test does not depend on row geometry or the current filter.
        for (const auto& i : s.items())
            if (QString::fromStdString(i["filename"].get<std::string>()) == name) return s._selectItem(i);
        // QFAIL likewise only returns from the helper; the calling test goes on with nothing
        // selected.
        QFAIL("no such item");
    }

    static void focusInside(TriageQueueScreen& s) {
        // Key clicks only reach shortcuts when the window is active and focus sits inside it,
        // hence the wait for activation before focusing.
        s.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&s));
        // The search field is a focusable child of the screen, so Alt+arrow, Escape and
        // Ctrl+Return sent to the focus widget arrive inside the screen.
        child<QLineEdit>(&s, QStringLiteral("triage_search_field"))->setFocus();
    }

private Q_SLOTS:
    void init() {
        // A new scripted backend for every test; start hands back the backend the test scripts.
        fake = app.start();
        DesignTokens::applyMode(ThemeMode::Dark);
        // The token every request must carry; tests compare request headers against "tok-1".
        AppConstants::apiToken = QStringLiteral("tok-1");
    }
    void cleanup() { app.stop(); }

    // Both answers are delayed by 300 ms so that two outstanding requests can be seen at once,
    // which proves the queue and schema are requested together, not one after the other.
    void loadsQueueAndSchemaTogether() {
        fake->on("GET", "/api/triage/queue", FakeBackend::Reply{200, queueBody(threeItems())}.withDelay(300ms));
        fake->on("GET", "/api/schema", FakeBackend::Reply{200, kSchema}.withDelay(300ms));
        TriageQueueScreen screen;
        screen.resize(1280, 760);
        screen.show();
        // The loading view is set synchronously by show, before either reply arrives.
        QCOMPARE(screen.currentView(), QStringLiteral("loading"));
        // Both requests are out while neither has been answered.
        QTRY_COMPARE(int(fake->requests().size()), 2);
        QVERIFY(screen.isLoading());
        for (const auto& r : fake->requests()) {
            // Every GET carries the token header but no Content-Type, since it has no body; the
            // POST in the approve test is the one that declares JSON.
            QCOMPARE(r.header("X-Vellumar-Token"), std::string("tok-1"));
            QVERIFY(!r.hasHeader("Content-Type"));
        }
        settle(screen);
        QCOMPARE(screen.currentView(), QStringLiteral("working"));
        // The count label shows the number of items held, three here.
        QCOMPARE(child<ThemedText>(&screen, QStringLiteral("triage_queue_count"))->text(), QStringLiteral("3"));
        QCOMPARE(int(screen.fieldsToExtract().size()), 4);
        QCOMPARE(child<QListView>(&screen, QStringLiteral("triage_queue_view"))->model()->rowCount(), 3);
    }

    // An empty queue gives the clear view. Its own refresh_queue_button (not the toolbar's
    // triage_refresh_button) reloads the queue and moves to the working view once items exist.
    void emptyQueueShowsClearViewAndRefreshes() {
        serve({});
        auto screen = open();
        QCOMPARE(screen->currentView(), QStringLiteral("clear"));
        // The next answer is changed before the click, so the reload it starts already sees three
        // items.
        serve(threeItems());
        child<QPushButton>(screen.get(), QStringLiteral("refresh_queue_button"))->click();
        settle(*screen);
        QCOMPARE(screen->currentView(), QStringLiteral("working"));
    }

    void searchFiltersByFileNameOnly() {
        serve(threeItems());
        auto screen = open();
        auto* field = child<QLineEdit>(screen.get(), QStringLiteral("triage_search_field"));
        // keyClicks types character by character, so the filter runs on every keystroke. " INV "
        // matches both names containing "inv" in any case, which shows that the query is trimmed
        // and compared without regard to case.
        QTest::keyClicks(field, QStringLiteral(" INV "));
        QCOMPARE(names(screen->_filteredQueue()), (QStringList{"Invoice_2024.pdf", "scan_inv_88.pdf"}));
        QCOMPARE(child<QListView>(screen.get(), QStringLiteral("triage_queue_view"))->model()->rowCount(), 2);
        // The count stays at 3 while the filter shows 2: it counts every item held, not the
        // filtered rows.
        QCOMPARE(child<ThemedText>(screen.get(), QStringLiteral("triage_queue_count"))->text(), QStringLiteral("3"));
        // "Invoice" is also a document type, but only file names are searched.
        field->setText(QStringLiteral("Invoice_2024.pdf x"));
        // This query matches no file name, which brings up the no-match view and the clear button.
        QVERIFY(screen->_filteredQueue().empty());
        QVERIFY(child<QWidget>(screen.get(), QStringLiteral("triage_no_match"))->isVisible());
        auto* clear = child<QAbstractButton>(screen.get(), QStringLiteral("triage_search_clear"));
        QVERIFY(clear->isVisible());
        // Clearing empties the query, hides the clear button again and brings back all three rows.
        clear->click();
        QCOMPARE(screen->searchQuery(), QString());
        QVERIFY(!clear->isVisible());
        QCOMPARE(int(screen->_filteredQueue().size()), 3);
    }

    void altArrowsMoveTheSelectionAndClamp() {
        serve(threeItems());
        auto screen = open();
        focusInside(*screen);
        // Nothing is selected yet, so Alt+Up picks the first item instead of moving.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up, Qt::AltModifier);
        QCOMPARE(screen->selectedFilename(), QStringLiteral("lease_07.pdf")); // nothing selected: the first
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(screen->selectedFilename(), QStringLiteral("Invoice_2024.pdf"));
        // Two more moves down from Invoice: the first reaches scan, the last item, and the second
        // must not wrap round to lease.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::AltModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(screen->selectedFilename(), QStringLiteral("scan_inv_88.pdf")); // stays at the bottom
        // Called directly with a delta of -1 three times from the bottom: index 2 goes to 1, then
        // to 0, then stays at 0.
        screen->_selectRelativeItem(-1);
        screen->_selectRelativeItem(-1);
        screen->_selectRelativeItem(-1);
        QCOMPARE(screen->selectedFilename(), QStringLiteral("lease_07.pdf")); // stays at the top
        // Escape closes the review; the list highlights nothing.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // Escape closes the review, so no item is selected and the model's SelectedRole is false
        // for every row, including the first one checked here.
        QVERIFY(!screen->selectedItem());
        auto* model = child<QListView>(screen.get(), QStringLiteral("triage_queue_view"))->model();
        QVERIFY(!model->index(0, 0).data(TriageQueueModel::SelectedRole).toBool());
        // With a filter, moving starts from the first filtered item.
        child<QLineEdit>(screen.get(), QStringLiteral("triage_search_field"))->setText(QStringLiteral("inv"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(screen->selectedFilename(), QStringLiteral("Invoice_2024.pdf"));
    }

    void clickingARowSelectsIt() {
        serve(threeItems());
        auto screen = open();
        auto* view = child<QListView>(screen.get(), QStringLiteral("triage_queue_view"));
        // The row rectangle comes from the view itself, so the click hits row 1 whatever the row
        // height or style.
        const QRect second = view->visualRect(view->model()->index(1, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(screen->selectedFilename(), QStringLiteral("Invoice_2024.pdf"));
        // The click both selects the item and marks the row through SelectedRole, and the review's
        // metadata panel becomes visible.
        QVERIFY(view->model()->index(1, 0).data(TriageQueueModel::SelectedRole).toBool());
        QVERIFY(child<QWidget>(screen.get(), QStringLiteral("triage_metadata_panel"))->isVisible());
    }

    void selectionFillsFieldsFromMetadataAndSchema() {
        // Metadata mixing a string, a fractional number, an integer, null and the confidence
        // score; the schema adds vendor, already present, and property_address, which the item
        // lacks. b.pdf, with null metadata, is served but never selected.
        serve({item("a.pdf",
                    ordered_json::parse(
                        R"({"vendor":"ACME","total_amount":2.50,"pages":85,"note":null,"confidence_score":62})")),
               item("b.pdf", nullptr)},
              R"({"fields_to_extract":{"vendor":"x","property_address":"y"}})");
        auto screen = open();
        select(*screen, "a.pdf");
        QStringList keys;
        // Collects only the keys, in the order the screen holds them.
        for (const auto& [k, v] : screen->controllers()) keys << k;
        // The item's own order first, then the schema fields it lacks.
        QCOMPARE(keys,
                 (QStringList{"vendor", "total_amount", "pages", "note", "confidence_score", "property_address"}));
        // Numbers are turned into text: 2.50 becomes "2.5", 85 stays "85" without a decimal point,
        // and null becomes an empty string.
        QCOMPARE(controllerText(*screen, "total_amount"), QStringLiteral("2.5"));
        QCOMPARE(controllerText(*screen, "pages"), QStringLiteral("85"));
        QCOMPARE(controllerText(*screen, "note"), QString());
        QCOMPARE(controllerText(*screen, "property_address"), QString());
        // confidence_score has no field in the editor.
        QVERIFY(!screen->findChild<QLineEdit*>(QStringLiteral("field_confidence_score")));
        QCOMPARE(child<QLineEdit>(screen.get(), QStringLiteral("field_vendor"))->text(), QStringLiteral("ACME"));
    }

    void defaultFieldsWhenThereIsNothingToShow() {
        // With null metadata and a null field list, there is nothing to show, so the screen falls
        // back to its built-in default fields.
        serve({item("b.pdf", nullptr)}, R"({"fields_to_extract":null})");
        auto screen = open();
        select(*screen, "b.pdf");
        // The defaults, in this order, with total_amount starting as "0.0" rather than empty;
        // operator== on Controllers compares the order too.
        const TriageQueueScreen::Controllers expected = {
            {"document_type", ""}, {"property_address", ""}, {"date", ""}, {"total_amount", "0.0"}};
        QCOMPARE(screen->controllers(), expected);
    }

    void approveSendsTrimmedTypedValuesWithFullConfidence_data() {
        // amount is written into total_amount unless removeAmount is set; expectedMetadata is the
        // exact metadata JSON the POST must carry, key order and number format included.
        QTest::addColumn<QString>("amount");
        QTest::addColumn<bool>("removeAmount");
        QTest::addColumn<QString>("expectedMetadata");
        // Spaces round " 1250.50 " are trimmed and the value is sent as the number 1250.5. The key
        // order is the lease item's own, then property_address appended from the schema, with
        // confidence_score set to 100.
        QTest::newRow("trimmed and parsed")
            << " 1250.50 " << false
            << R"({"document_type":"Lease","total_amount":1250.5,"confidence_score":100,"property_address":"12 Elm St"})";
        // Text that does not parse as a number is sent as 0.0, not as the string.
        QTest::newRow("unparseable amount")
            << "twelve" << false
            << R"({"document_type":"Lease","total_amount":0.0,"confidence_score":100,"property_address":"12 Elm St"})";
        // A field removed with its remove button is left out of the body entirely.
        QTest::newRow("amount removed")
            << "" << true << R"({"document_type":"Lease","confidence_score":100,"property_address":"12 Elm St"})";
    }
    void approveSendsTrimmedTypedValuesWithFullConfidence() {
        QFETCH(QString, amount);
        QFETCH(bool, removeAmount);
        QFETCH(QString, expectedMetadata);
        serve(threeItems());
        fake->on("POST", "/api/triage/approve", FakeBackend::Reply{200, R"({"status":"filed"})"});
        auto screen = open();
        select(*screen, "lease_07.pdf");
        auto* type = child<QLineEdit>(screen.get(), QStringLiteral("field_document_type"));
        // Selecting all first makes the typed text replace "Lease" instead of being appended to
        // it.
        type->selectAll();
        // Typed with spaces on both sides, which the approval must trim.
        QTest::keyClicks(type, QStringLiteral("  Lease  "));
        // Emptied before typing, since the field may hold a value; the trailing space typed next
        // must also be trimmed away.
        child<QLineEdit>(screen.get(), QStringLiteral("field_property_address"))->setText(QString());
        QTest::keyClicks(child<QLineEdit>(screen.get(), QStringLiteral("field_property_address")),
                         QStringLiteral("12 Elm St "));
        if (removeAmount) {
            // The remove button takes the key out of the controllers altogether, which the
            // "<missing>" sentinel shows.
            child<QAbstractButton>(screen.get(), QStringLiteral("remove_total_amount"))->click();
            QCOMPARE(controllerText(*screen, "total_amount"), QStringLiteral("<missing>"));
        } else {
            // Written straight into the controller, bypassing the line edit.
            screen->_setControllerText(QStringLiteral("total_amount"), amount);
        }
        // Scripted before submitting: the screen reloads after a successful approval, and that
        // reload must no longer hold the approved file.
        serve({threeItems()[1], threeItems()[2]}); // the approved file is gone afterwards
        focusInside(*screen);
        // Ctrl+Return approves from anywhere inside the screen, and the submission is under way by
        // the time keyClick returns.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(screen->isSubmitting());
        settle(*screen);

        const auto posts = fake->requestsTo("POST", "/api/triage/approve");
        // Exactly one POST, so the approval is never sent twice.
        QCOMPARE(int(posts.size()), 1);
        QCOMPARE(posts[0].header("Content-Type"), std::string("application/json"));
        QCOMPARE(posts[0].header("X-Vellumar-Token"), std::string("tok-1"));
        const auto body = ordered_json::parse(posts[0].body);
        QCOMPARE(body["filename"].get<std::string>(), std::string("lease_07.pdf"));
        // The metadata is compared as dumped text, which pins the key order and number format
        // along with the values.
        QCOMPARE(QString::fromStdString(body["metadata"].dump()), expectedMetadata);
        // The notice names the routed file and uses the success colour.
        QCOMPARE(currentNotice(screen.get())->text,
                 QStringLiteral("Successfully routed lease_07.pdf to final organized location."));
        QCOMPARE(currentNotice(screen.get())->colour, DesignTokens::success);
        // The refresh no longer holds the file: the next one in line is up for review.
        QCOMPARE(screen->selectedFilename(), QStringLiteral("Invoice_2024.pdf"));
        QCOMPARE(int(screen->items().size()), 2);
    }

    void approveBodyAppendsConfidenceWhenMissing() {
        // approvalBody can be called without a screen: values are trimmed (" A " becomes "A"), the
        // filename comes first, and confidence_score 100 is appended after the other keys when
        // absent.
        const auto body = TriageQueueScreen::approvalBody(QStringLiteral("x.pdf"), {{"vendor", " A "}});
        QCOMPARE(QString::fromStdString(body.dump()),
                 QStringLiteral(R"({"filename":"x.pdf","metadata":{"vendor":"A","confidence_score":100}})"));
    }

    void approveFailureKeepsSelectionAndEdits_data() {
        // status and body are what the approve route answers; notice is the exact text expected.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("notice");
        // A JSON detail from the backend is quoted in the message after the "Exception:" prefix.
        QTest::newRow("detail") << 409 << R"({"detail":"Destination is locked"})"
                                << "Error approving triage: Exception: Destination is locked";
        // A body that is not JSON, or has no detail, falls back to the fixed "Routing failed".
        QTest::newRow("no detail") << 500 << "oops"
                                   << "Error approving triage: Exception: Routing failed";
    }
    void approveFailureKeepsSelectionAndEdits() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, notice);
        serve(threeItems());
        fake->on("POST", "/api/triage/approve", FakeBackend::Reply{status, body.toStdString()});
        auto screen = open();
        select(*screen, "lease_07.pdf");
        // An edit made before approving, which must survive the failure.
        screen->_setControllerText(QStringLiteral("document_type"), QStringLiteral("Sublease"));
        child<QPushButton>(screen.get(), QStringLiteral("approve_route_button"))->click();
        // Both action buttons are disabled while the submission is pending, so a second approve or
        // a reject cannot start alongside it.
        QVERIFY(!child<QPushButton>(screen.get(), QStringLiteral("approve_route_button"))->isEnabled());
        QVERIFY(!child<QPushButton>(screen.get(), QStringLiteral("reject_delete_button"))->isEnabled());
        settle(*screen);
        QCOMPARE(currentNotice(screen.get())->text, notice);
        QCOMPARE(currentNotice(screen.get())->colour, DesignTokens::error);
        // On failure the notice uses the error colour, and the selection and the edited
        // document_type stay, so the user can retry without retyping; approve is enabled again
        // afterwards.
        QCOMPARE(screen->selectedFilename(), QStringLiteral("lease_07.pdf"));
        QCOMPARE(controllerText(*screen, "document_type"), QStringLiteral("Sublease"));
        QVERIFY(child<QPushButton>(screen.get(), QStringLiteral("approve_route_button"))->isEnabled());
    }

    void rejectEncodesTheFileName_data() {
        // name is the file name as the queue lists it; encoded is the path segment the screen must
        // send for it.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("encoded");
        // Spaces become %20 and not +.
        QTest::newRow("spaces") << "lease 07 final.pdf"
                                << "lease%2007%20final.pdf";
        QTest::newRow("hash") << "inv#3.pdf"
                              << "inv%233.pdf";
        // A literal percent sign is escaped itself, so a name that merely looks already encoded is
        // not decoded by the backend.
        QTest::newRow("percent") << "100%.pdf"
                                 << "100%25.pdf";
        // Characters outside ASCII are sent as their UTF-8 bytes, percent-encoded.
        QTest::newRow("non-ascii") << QStringLiteral("Übersicht é.pdf") << "%C3%9Cbersicht%20%C3%A9.pdf";
        // ( ) ! ~ * ' - _ . are left as they are.
        QTest::newRow("kept marks") << "a(1)!~*'-_.pdf"
                                    << "a(1)!~*'-_.pdf";
        // A slash and a question mark are escaped, so the name stays one path segment and never
        // starts a query string.
        QTest::newRow("slash and query") << "a/b?.pdf"
                                         << "a%2Fb%3F.pdf";
    }
    void rejectEncodesTheFileName() {
        QFETCH(QString, name);
        QFETCH(QString, encoded);
        // The queue holds only this file, so deleting it leaves the queue empty.
        serve({item(name.toStdString(), ordered_json::parse(R"({"confidence_score":30})"))});
        fake->on("DELETE", "/api/triage/reject/.+", FakeBackend::Reply{200, R"({"status":"deleted"})"});
        auto screen = open();
        select(*screen, name);
        // The PDF is fetched through the same encoded address.
        QTRY_COMPARE(int(fake->requestsTo("GET", ("/api/triage/pdf/" + name).toStdString()).size()), 1);
        QCOMPARE(QString::fromStdString(fake->requestsTo("GET", ("/api/triage/pdf/" + name).toStdString())[0].target),
                 QStringLiteral("/api/triage/pdf/") + encoded);

        QString asked;
        // Intercepts the confirmation dialog instead of showing it: records its text and accepts.
        // asked is captured by reference and read after the click.
        DialogSeam::setDialogHandler([&](QDialog* d) {
            asked = d->findChild<QLabel*>(QStringLiteral("reject_dialog_text"))->text();
            return int(QDialog::Accepted);
        });
        // The reload that follows a successful delete sees an empty queue.
        serve({});
        child<QPushButton>(screen.get(), QStringLiteral("reject_delete_button"))->click();
        settle(*screen);
        // The confirmation quotes the raw file name, not its encoded form.
        QCOMPARE(asked, QStringLiteral("Permanently delete \"") + name +
                            QStringLiteral("\" from Manual Review and the archive index?"));
        const auto deletes = fake->requestsTo("DELETE", ("/api/triage/reject/" + name).toStdString());
        QCOMPARE(int(deletes.size()), 1);
        QCOMPARE(QString::fromStdString(deletes[0].target), QStringLiteral("/api/triage/reject/") + encoded);
        QCOMPARE(deletes[0].header("X-Vellumar-Token"), std::string("tok-1"));
        // A DELETE with the name in the path only, no body, but with the token.
        QVERIFY(deletes[0].body.empty());
        QCOMPARE(currentNotice(screen.get())->text,
                 QStringLiteral("Deleted \"") + name + QStringLiteral("\" from triage queue."));
        // Once the only file is deleted, no selection remains, the editor holds no fields and the
        // clear view shows.
        QVERIFY(!screen->selectedItem());
        QVERIFY(screen->controllers().empty());
        QCOMPARE(screen->currentView(), QStringLiteral("clear"));
    }

    void rejectNeedsConfirmationAndReportsFailure() {
        serve(threeItems());
        // A 404 whose detail is null, so the message falls back to the fixed text.
        fake->on("DELETE", "/api/triage/reject/.+", FakeBackend::Reply{404, R"({"detail":null})"});
        auto screen = open();
        select(*screen, "lease_07.pdf");
        // Declining the confirmation must send nothing and leave no submission pending.
        DialogSeam::setDialogHandler([](QDialog*) { return int(QDialog::Rejected); });
        child<QPushButton>(screen.get(), QStringLiteral("reject_delete_button"))->click();
        QCOMPARE(int(fake->requestsTo("DELETE", "/api/triage/reject/lease_07.pdf").size()), 0);
        QVERIFY(!screen->isSubmitting());

        // Accepted this time; the submission starts synchronously within the click.
        DialogSeam::setDialogHandler([](QDialog*) { return int(QDialog::Accepted); });
        child<QPushButton>(screen.get(), QStringLiteral("reject_delete_button"))->click();
        QVERIFY(screen->isSubmitting());
        settle(*screen);
        // With a null detail the fixed "Reject failed" is used; the selection stays after the
        // failure.
        QCOMPARE(currentNotice(screen.get())->text, QStringLiteral("Error deleting file: Exception: Reject failed"));
        QCOMPARE(screen->selectedFilename(), QStringLiteral("lease_07.pdf"));
    }

    void refreshKeepsEditsOnlyWhileTheFileIsThere() {
        serve(threeItems());
        auto screen = open();
        // Invoice is the middle item, so a changed refresh answer can be applied to it while it is
        // on screen.
        select(*screen, "Invoice_2024.pdf");
        auto* type = child<QLineEdit>(screen.get(), QStringLiteral("field_document_type"));
        type->selectAll();
        QTest::keyClicks(type, QStringLiteral("Receipt"));
        // The refreshed item carries a new stored confidence; the edit survives.
        auto refreshed = threeItems();
        // Index 1 is Invoice_2024.pdf; only its stored confidence changes in the refreshed answer.
        refreshed[1]["metadata"]["confidence_score"] = 55;
        serve(refreshed);
        // The toolbar refresh reloads behind the list: the screen reports refreshing, not loading.
        child<QAbstractButton>(screen.get(), QStringLiteral("triage_refresh_button"))->click();
        QVERIFY(screen->isRefreshing());
        settle(*screen);
        // The typed "Receipt" survives the refresh in both the controller and the line edit, while
        // the selected item itself now carries the refreshed confidence of 55.
        QCOMPARE(controllerText(*screen, "document_type"), QStringLiteral("Receipt"));
        QCOMPARE(child<QLineEdit>(screen.get(), QStringLiteral("field_document_type"))->text(),
                 QStringLiteral("Receipt"));
        QCOMPARE(TriageQueueScreen::confidenceText(*screen->selectedItem()), QStringLiteral("55"));

        // An answer without Invoice: after this reload the selection and its edits are dropped,
        // since the file is no longer there.
        serve({threeItems()[0]});
        // _fetchQueue(true) returns a task that waitForTask waits on, so the checks after it see
        // the finished reload.
        waitForTask(screen->_fetchQueue(true));
        QVERIFY(!screen->selectedItem());
        QVERIFY(screen->controllers().empty());
    }

    void silentRefreshFailureShowsErrorAndKeepsItems() {
        serve(threeItems());
        auto screen = open();
        select(*screen, "lease_07.pdf");
        // Only the queue route fails; the schema and PDF routes keep their earlier answers.
        fake->on("GET", "/api/triage/queue", FakeBackend::Reply{500, R"({"detail":"db locked"})"});
        child<QAbstractButton>(screen.get(), QStringLiteral("triage_refresh_button"))->click();
        settle(*screen);
        // A failed refresh shows the error view, yet keeps the three items and the selection in
        // memory.
        QCOMPARE(screen->currentView(), QStringLiteral("error"));
        QCOMPARE(child<QLabel>(screen.get(), QStringLiteral("triage_error_text"))->text(),
                 QStringLiteral("Could not load triage queue. Verify the Vellumar engine is running."));
        QCOMPARE(int(screen->items().size()), 3);
        QCOMPARE(screen->selectedFilename(), QStringLiteral("lease_07.pdf"));

        serve(threeItems());
        // With items still held, the retry runs as a refresh behind the list and keeps the
        // selection.
        child<QPushButton>(screen.get(), QStringLiteral("retry_connection_button"))->click();
        // Items are kept, so the retry refreshes behind the list instead of a loading view.
        QVERIFY(screen->isRefreshing());
        settle(*screen);
        QCOMPARE(screen->currentView(), QStringLiteral("working"));
        QCOMPARE(screen->selectedFilename(), QStringLiteral("lease_07.pdf"));
    }

    void malformedAnswersFailTheLoad_data() {
        // queue and schema are the raw bodies served; fails says whether the load must end in the
        // error view.
        QTest::addColumn<QString>("queue");
        QTest::addColumn<QString>("schema");
        QTest::addColumn<bool>("fails");
        // A queue body that is not JSON, or whose "queue" is not a list, or a schema whose
        // fields_to_extract is not an object, each fails the load.
        QTest::newRow("queue not json") << "<html>" << kSchema << true;
        QTest::newRow("queue not a list") << R"({"queue":{"a":1}})" << kSchema << true;
        QTest::newRow("fields not an object")
            << queueBody(threeItems()).c_str() << R"({"fields_to_extract":[1]})" << true;
        // A null queue counts as an empty one, not as an error.
        QTest::newRow("queue null") << R"({"queue":null})" << kSchema << false;
        // The empty schema string stands for a refused schema request (503 below); the queue still
        // loads.
        QTest::newRow("schema refused") << queueBody(threeItems()).c_str() << "" << false;
    }
    void malformedAnswersFailTheLoad() {
        QFETCH(QString, queue);
        QFETCH(QString, schema);
        QFETCH(bool, fails);
        fake->on("GET", "/api/triage/queue", FakeBackend::Reply{200, queue.toStdString()});
        // An empty schema column selects a 503 answer instead of a body.
        if (schema.isEmpty()) fake->on("GET", "/api/schema", FakeBackend::Reply{503, "{}"});
        else fake->on("GET", "/api/schema", FakeBackend::Reply{200, schema.toStdString()});
        auto screen = open();
        // Only whether the error view shows is checked, nothing else about the view.
        QCOMPARE(screen->currentView() == QStringLiteral("error"), fails);
    }

    void backendReadyReloadsOnlyAfterAnErrorOrWhenEmpty() {
        serve(threeItems());
        auto screen = open();
        // Clears the requests recorded so far, so the count below sees only what the notification
        // starts.
        fake->clearRequests();
        AppConstants::notifyBackendReady();
        // qWait(0) lets queued events run, so a reload the notification would start has had its
        // chance to begin.
        QTest::qWait(0);
        QVERIFY(!screen->isRefreshing() && !screen->isLoading());
        // A screen that loaded fine and holds items ignores the backend-ready notice.
        QCOMPARE(int(fake->requests().size()), 0);

        fake->on("GET", "/api/triage/queue", FakeBackend::Reply{500, "{}"});
        // Forces the error view with a failed reload.
        waitForTask(screen->_fetchQueue(true));
        QCOMPARE(screen->currentView(), QStringLiteral("error"));
        serve(threeItems());
        // In the error view the same notice reloads, and the screen recovers to the working view.
        AppConstants::notifyBackendReady();
        settle(*screen);
        QCOMPARE(screen->currentView(), QStringLiteral("working"));
    }

    void loadsWhenShownNotWhenMadeHidden() {
        // The shell makes every workspace at start; the queue must be read when it is looked
        // at, or files that reached review in between are missing.
        serve({});
        TriageQueueScreen screen;
        screen.resize(1280, 760);
        // Constructed and resized but never shown: 50 ms pass with no queue request.
        QTest::qWait(50);
        QCOMPARE(int(fake->requestsTo("GET", "/api/triage/queue").size()), 0);
        serve(threeItems());
        screen.show();
        settle(screen);
        QCOMPARE(screen.currentView(), QStringLiteral("working"));
        QCOMPARE(int(screen.items().size()), 3);

        // Back to the screen after files arrived elsewhere: read again, behind the list.
        screen.hide();
        auto more = threeItems();
        more.push_back(item("late.pdf", ordered_json::parse(R"({"confidence_score":30})")));
        serve(more);
        screen.show();
        QVERIFY(screen.isRefreshing());
        settle(screen);
        QCOMPARE(int(screen.items().size()), 4);
    }

    void documentsChangedReloadsWhileShownKeepingEdits() {
        serve(threeItems());
        auto screen = open();
        // Invoice is selected and edited first, so the check below can show that the reload kept
        // both.
        select(*screen, "Invoice_2024.pdf");
        auto* type = child<QLineEdit>(screen.get(), QStringLiteral("field_document_type"));
        type->selectAll();
        QTest::keyClicks(type, QStringLiteral("Receipt"));
        auto more = threeItems();
        more.push_back(item("late.pdf", ordered_json::parse(R"({"confidence_score":30})")));
        serve(more);
        // While shown, a documents-changed notice reloads in the background and keeps the
        // selection and the typed edit.
        AppConstants::notifyDocumentsChanged();
        QVERIFY(screen->isRefreshing());
        settle(*screen);
        QCOMPARE(int(screen->items().size()), 4);
        QCOMPARE(child<QListView>(screen.get(), QStringLiteral("triage_queue_view"))->model()->rowCount(), 4);
        QCOMPARE(screen->selectedFilename(), QStringLiteral("Invoice_2024.pdf"));
        QCOMPARE(child<QLineEdit>(screen.get(), QStringLiteral("field_document_type"))->text(),
                 QStringLiteral("Receipt"));

        // Hidden, it stays quiet: showing it reads the queue anyway.
        screen->hide();
        // Requests are cleared so that only what the hidden screen sends is counted.
        fake->clearRequests();
        AppConstants::notifyDocumentsChanged();
        QTest::qWait(50);
        // Hidden, the notice sends nothing; the show that follows reads the queue anyway.
        QCOMPARE(int(fake->requests().size()), 0);
    }

    void burstOfChangesCostsOneMoreLoad() {
        serve(threeItems());
        auto screen = open();
        fake->clearRequests();
        // Each queue answer is delayed by 200 ms so the load started by the burst is still out
        // when the next notice comes.
        fake->on("GET", "/api/triage/queue", FakeBackend::Reply{200, queueBody(threeItems())}.withDelay(200ms));
        // Five notices in a row cost a single queue request.
        for (int i = 0; i < 5; ++i) AppConstants::notifyDocumentsChanged();
        // Requests are recorded when received, so this passes during the 200 ms delay, before the
        // first load has been answered.
        QTRY_COMPARE_WITH_TIMEOUT(int(fake->requestsTo("GET", "/api/triage/queue").size()), 1, 5000);
        // Announced while the first load was out: one more load, which sees the newest queue.
        auto more = threeItems();
        more.push_back(item("late.pdf", ordered_json::parse(R"({"confidence_score":30})")));
        // Scripted without delay: the follow-up load must see the four-item queue.
        fake->on("GET", "/api/triage/queue", FakeBackend::Reply{200, queueBody(more)});
        AppConstants::notifyDocumentsChanged();
        // The notice sent while a load was out queues exactly one more load, after the first,
        // which brings the fourth item; the count of 2 afterwards rules out any further loads.
        QTRY_COMPARE_WITH_TIMEOUT(int(screen->items().size()), 4, 5000);
        settle(*screen);
        QCOMPARE(int(fake->requestsTo("GET", "/api/triage/queue").size()), 2);
    }

    void olderLoadNeverOverwritesNewer() {
        serve(threeItems());
        auto screen = open();
        auto older = threeItems();
        // The older answer holds two items, so applying it late would be visible in the count.
        older.pop_back();
        fake->on("GET", "/api/triage/queue", FakeBackend::Reply{200, queueBody(older)}.withDelay(400ms));
        // Started without waiting; its 400 ms delay keeps it out while the newer load runs.
        screen->_fetchQueue(true);
        // Two queue requests so far: the one from open and the delayed one.
        QTRY_COMPARE(int(fake->requestsTo("GET", "/api/triage/queue").size()), 2);
        auto newer = threeItems();
        newer.push_back(item("late.pdf", ordered_json::parse(R"({"confidence_score":30})")));
        serve(newer);
        // The newer load is answered at once and applied, giving four items.
        waitForTask(screen->_fetchQueue(true));
        QCOMPARE(int(screen->items().size()), 4);
        // Waits for the older, delayed reply to finish too, then qWait(20) lets its handling run;
        // the count must still be 4, so a stale answer never replaces a newer one.
        waitForRequestsToFinish();
        QTest::qWait(20);
        QCOMPARE(int(screen->items().size()), 4);
    }

    // The next item comes up for review, and the keyboard goes with it: to its first field,
    // or, with the queue clear, to the refresh button (never out of the screen).
    void nextItemIsSelectedWhenDone_data() {
        // approve chooses Ctrl+Return over _rejectAndDelete. queued keeps the first so many of
        // threeItems. done is the file handled, next the file selected afterwards (empty for
        // none), focused the objectName the keyboard must land on.
        QTest::addColumn<bool>("approve");
        QTest::addColumn<int>("queued"); // the first so many of the three items
        QTest::addColumn<QString>("done");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("focused");
        QTest::newRow("approve first") << true << 3 << "lease_07.pdf"
                                       << "Invoice_2024.pdf"
                                       << "field_document_type";
        // Done with the middle item: the one after it comes up.
        QTest::newRow("approve middle") << true << 3 << "Invoice_2024.pdf"
                                        << "scan_inv_88.pdf"
                                        << "field_document_type";
        // Done with the last item: there is nothing after it, so the one before it, now last,
        // comes up.
        QTest::newRow("approve last") << true << 3 << "scan_inv_88.pdf"
                                      << "Invoice_2024.pdf"
                                      << "field_document_type";
        // Done with the only item: nothing is selected, and focus moves to the clear view's
        // refresh button.
        QTest::newRow("approve the only one") << true << 1 << "lease_07.pdf"
                                              << ""
                                              << "refresh_queue_button";
        QTest::newRow("reject middle") << false << 3 << "Invoice_2024.pdf"
                                       << "scan_inv_88.pdf"
                                       << "field_document_type";
        QTest::newRow("reject last") << false << 3 << "scan_inv_88.pdf"
                                     << "Invoice_2024.pdf"
                                     << "field_document_type";
    }
    void nextItemIsSelectedWhenDone() {
        QFETCH(bool, approve);
        QFETCH(int, queued);
        QFETCH(QString, done);
        QFETCH(QString, next);
        QFETCH(QString, focused);
        std::vector<ordered_json> items = threeItems();
        // Cuts the queue down to the first queued items before serving it.
        items.resize(size_t(queued));
        serve(items);
        fake->on("POST", "/api/triage/approve", FakeBackend::Reply{200, R"({"status":"completed"})"});
        fake->on("DELETE", "/api/triage/reject/.+", FakeBackend::Reply{200, R"({"status":"deleted"})"});
        // Reject asks for confirmation; accepting here lets _rejectAndDelete go ahead without a
        // real dialog.
        DialogSeam::setDialogHandler([](QDialog*) { return int(QDialog::Accepted); });
        auto screen = open();
        focusInside(*screen);
        select(*screen, done);
        // Focus is moved to a field other than the one it should land on, so the check below
        // proves the focus moved.
        auto* field = child<QLineEdit>(screen.get(), QStringLiteral("field_property_address"));
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);
        // The queue minus the handled file is what the reload after the action sees.
        std::vector<ordered_json> rest;
        for (const auto& i : items)
            if (QString::fromStdString(i["filename"].get<std::string>()) != done) rest.push_back(i);
        serve(rest);
        if (approve) QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
        else screen->_rejectAndDelete();
        settle(*screen);
        QCOMPARE(screen->selectedFilename(), next);
        if (!next.isEmpty())
            QCOMPARE(child<QLineEdit>(screen.get(), QStringLiteral("field_document_type"))->isVisible(), true);
        // The focus widget must be the named one, inside the screen and visible, never left on a
        // widget that was hidden or deleted.
        QTRY_VERIFY(QApplication::focusWidget());
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), focused);
        QVERIFY(screen->isAncestorOf(QApplication::focusWidget()));
        QCOMPARE(QApplication::focusWidget()->isVisible(), true);
    }

    void tabReachesTheFieldsBeforeTheActions() {
        serve(threeItems());
        auto screen = open();
        focusInside(*screen);
        select(*screen, "lease_07.pdf");
        // Tabbing starts at the first field, so index 0 of the order is field_document_type.
        child<QLineEdit>(screen.get(), QStringLiteral("field_document_type"))->setFocus();
        QStringList order;
        // Twelve Tab presses record the focus chain; it must be long enough to reach both action
        // buttons from the first field.
        for (int i = 0; i < 12; ++i) {
            order << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        const int approve = order.indexOf(QStringLiteral("approve_route_button"));
        // The messages print the whole order, so a failing run shows the actual chain.
        QVERIFY2(approve > 0, qPrintable(order.join(' ')));
        for (const char* field : {"field_property_address", "field_total_amount"}) {
            const int at = order.indexOf(QLatin1String(field));
            // Both later fields come before approve, so the keyboard passes through all the fields
            // before the actions.
            QVERIFY2(at > 0 && at < approve, qPrintable(order.join(' ')));
        }
        // In the chain, close comes before reject.
        QVERIFY2(order.indexOf(QStringLiteral("close_review_button")) <
                     order.indexOf(QStringLiteral("reject_delete_button")),
                 qPrintable(order.join(' ')));
    }

    void markersAndFlagsAreNeverFields_data() {
        // metadata is the JSON stored for the file; unreadable says whether the screen must flag
        // it as unreadable.
        QTest::addColumn<QString>("metadata");
        QTest::addColumn<bool>("unreadable");
        // Marker values in the fields and a confidence of 0 mark a file that could not be read.
        QTest::newRow("unreadable file")
            << R"({"document_type":"Corrupted_File","property_address":"Corrupted_File","total_amount":null,"confidence_score":0})"
            << true;
        QTest::newRow("extraction failed")
            << R"({"document_type":"Extraction_Failed","property_address":"Extraction_Failed","confidence_score":0})"
            << true;
        // An ocr_used flag marks nothing as unreadable, and it is never a field either.
        QTest::newRow("read by OCR")
            << R"({"document_type":"Lease","property_address":"1 Elm","ocr_used":true,"confidence_score":60})" << false;
    }
    void markersAndFlagsAreNeverFields() {
        QFETCH(QString, metadata);
        QFETCH(bool, unreadable);
        serve({item("bad.pdf", ordered_json::parse(metadata.toStdString()))});
        fake->on("POST", "/api/triage/approve", FakeBackend::Reply{200, "{}"});
        auto screen = open();
        select(*screen, "bad.pdf");
        // The unreadable flag and the note's visibility follow the row, and the note's text is
        // checked even while it is hidden.
        QCOMPARE(screen->selectedIsUnreadable(), unreadable);
        QCOMPARE(child<ThemedText>(screen.get(), QStringLiteral("triage_unreadable_note"))->isVisible(), unreadable);
        QCOMPARE(child<ThemedText>(screen.get(), QStringLiteral("triage_unreadable_note"))->text(),
                 QStringLiteral("This file could not be read"));
        QVERIFY(!screen->findChild<QLineEdit*>(QStringLiteral("field_ocr_used")));
        // No controller holds a marker value, and ocr_used never becomes a controller.
        for (const auto& [key, text] : screen->controllers()) {
            QVERIFY2(!text.contains(QStringLiteral("_File")) && !text.contains(QStringLiteral("_Failed")),
                     qPrintable(key));
            QVERIFY(key != QLatin1String("ocr_used"));
        }
        // An unreadable file's marker fields start empty, not with the marker copied in.
        if (unreadable) QCOMPARE(controllerText(*screen, "property_address"), QString());
        // Approving as shown sends no marker.
        serve({});
        // Approves as shown, without edits, and waits; the POST body must hold neither a marker
        // nor the ocr_used flag.
        waitForTask(screen->_approveAndRoute());
        const std::string body = fake->requestsTo("POST", "/api/triage/approve").front().body;
        QVERIFY2(body.find("Corrupted_File") == std::string::npos &&
                     body.find("Extraction_Failed") == std::string::npos && body.find("ocr_used") == std::string::npos,
                 body.c_str());
    }

    void confidenceColoursAndTexts_data() {
        // metadata is the stored metadata; text the confidence as displayed; band the colour class
        // the score falls in.
        QTest::addColumn<QString>("metadata");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("band");
        // The rows pin the boundaries: 49 and 50, 74 and 75.
        QTest::newRow("49") << R"({"confidence_score":49})"
                            << "49"
                            << "error";
        QTest::newRow("50") << R"({"confidence_score":50})"
                            << "50"
                            << "warning";
        QTest::newRow("74") << R"({"confidence_score":74})"
                            << "74"
                            << "warning";
        QTest::newRow("75") << R"({"confidence_score":75})"
                            << "75"
                            << "success";
        QTest::newRow("82.5") << R"({"confidence_score":82.5})"
                              << "82.5"
                              << "error";
        // A score stored as a string is read as its number.
        QTest::newRow("text 62") << R"({"confidence_score":"62"})"
                                 << "62"
                                 << "warning";
        // A null score and null metadata both read as 0.
        QTest::newRow("null") << R"({"confidence_score":null})"
                              << "0"
                              << "error";
        QTest::newRow("missing") << R"(null)"
                                 << "0"
                                 << "error";
    }
    void confidenceColoursAndTexts() {
        QFETCH(QString, metadata);
        QFETCH(QString, text);
        QFETCH(QString, band);
        const auto i = item("x.pdf", ordered_json::parse(metadata.toStdString()));
        QCOMPARE(TriageQueueScreen::confidenceText(i), text);
        // Maps the band name onto the Ink enum, checking both the band itself and the colour the
        // theme gives for it.
        const Ink expected = band == "error" ? Ink::Error : band == "warning" ? Ink::Warning : Ink::Success;
        QCOMPARE(TriageQueueScreen::confidenceBand(TriageQueueScreen::storedConfidence(i)), expected);
        QCOMPARE(TriageQueueScreen::_getConfidenceColor(TriageQueueScreen::storedConfidence(i)),
                 AppTheme::ink(expected));
    }

    void listRowsShowSizeAndConfidence() {
        // b.pdf has a size of 0 and null metadata.
        serve({item("a.pdf", ordered_json::parse(R"({"confidence_score":82.5})"), 1536), item("b.pdf", nullptr, 0)});
        auto screen = open();
        auto* model = child<QListView>(screen.get(), QStringLiteral("triage_queue_view"))->model();
        // 1536 bytes is 1536 / 1024 = 1.5 KB, shown with one decimal, so 0 bytes shows as "0.0
        // KB". The confidence column keeps a fractional score and adds a percent sign.
        QCOMPARE(model->index(0, 0).data(TriageQueueModel::SizeRole).toString(), QStringLiteral("1.5 KB"));
        QCOMPARE(model->index(0, 0).data(TriageQueueModel::ConfidenceRole).toString(), QStringLiteral("82.5%"));
        QCOMPARE(model->index(1, 0).data(TriageQueueModel::SizeRole).toString(), QStringLiteral("0.0 KB"));
        // Missing metadata shows 0%.
        QCOMPARE(model->index(1, 0).data(TriageQueueModel::ConfidenceRole).toString(), QStringLiteral("0%"));
    }

    void addCustomField() {
        serve(threeItems());
        auto screen = open();
        select(*screen, "lease_07.pdf");
        // Captured by reference below, so changing typed changes what the next dialog receives.
        QString typed = QStringLiteral(" Account No ");
        // Fills the add-field dialog's input with typed and accepts it, for every dialog opened
        // from here on.
        DialogSeam::setDialogHandler([&](QDialog* d) {
            auto* input = d->findChild<QLineEdit*>(QStringLiteral("add_field_input"));
            input->setText(typed);
            return int(QDialog::Accepted);
        });
        child<QPushButton>(screen.get(), QStringLiteral("add_field_button"))->click();
        // " Account No " becomes the key account_no: trimmed, lower-cased and with the space
        // turned into an underscore. It is appended last with empty text.
        QCOMPARE(screen->controllers().back(), std::make_pair(QStringLiteral("account_no"), QString()));
        // The line edit's accessible name keeps the trimmed label as typed, "Account No".
        QCOMPARE(child<QLineEdit>(screen.get(), QStringLiteral("field_account_no"))->accessibleName(),
                 QStringLiteral("Account No"));
        const size_t count = screen->controllers().size();
        // Adding the existing key again, only spaces, or "Account NO", which turns into the same
        // key, each leaves the number of fields unchanged.
        for (const QString& again :
             {QStringLiteral("account_no"), QStringLiteral("   "), QStringLiteral("Account NO")}) {
            typed = again;
            child<QPushButton>(screen.get(), QStringLiteral("add_field_button"))->click();
            QCOMPARE(screen->controllers().size(), count);
        }
        // Cancel adds nothing.
        typed = QStringLiteral("vendor");
        // Cancelling the dialog adds nothing, even with a valid new name typed.
        DialogSeam::setDialogHandler([](QDialog*) { return int(QDialog::Rejected); });
        child<QPushButton>(screen.get(), QStringLiteral("add_field_button"))->click();
        QCOMPARE(screen->controllers().size(), count);
    }

    void summaryGoesToTheClipboard() {
        ordered_json meta =
            ordered_json::parse(R"({"document_type":"Lease","confidence_score":62,"total_amount":1200})");
        // An empty field list, so only the item's own fields appear in the summary.
        serve({item("lease_07.pdf", meta)}, R"({"fields_to_extract":{}})");
        auto screen = open();
        select(*screen, "lease_07.pdf");
        child<QAbstractButton>(screen.get(), QStringLiteral("copy_summary_button"))->click();
        // The summary puts the confidence in the header and leaves it out of the field list; keys
        // become title-cased labels, and fields follow the item's order.
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("Vellumar AI - Triage Summary\nDocument: lease_07.pdf\nConfidence Score: 62%\n"
                                "--- Extracted Fields ---\nDocument Type: Lease\nTotal Amount: 1200\n"));
        QCOMPARE(currentNotice(screen.get())->text, QStringLiteral("Triage summary copied to clipboard"));
        // The notice is shown for 2000 ms.
        QCOMPARE(currentNotice(screen.get())->ms, 2000);
        // Edited text goes in as typed, untrimmed; the stored confidence is unaffected by edits.
        screen->_setControllerText(QStringLiteral("document_type"), QStringLiteral(" Sub "));
        // Editing the confidence controller does not touch the summary, which uses the stored
        // score of 62.
        screen->_setControllerText(QStringLiteral("confidence_score"), QStringLiteral("99"));
        QVERIFY(TriageQueueScreen::summaryText(*screen->selectedItem(), screen->controllers())
                    .contains("Document Type:  Sub \n"));
        QVERIFY(TriageQueueScreen::summaryText(*screen->selectedItem(), screen->controllers())
                    .contains("Confidence Score: 62%\n"));
    }

    void layoutSwitchesAt900_data() {
        // width is the screen width; narrow says whether the narrow layout applies at it.
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("narrow");
        // 900 is still narrow, so the switch happens above it, at 901.
        QTest::newRow("900") << 900 << true;
        QTest::newRow("901") << 901 << false;
    }
    void layoutSwitchesAt900() {
        QFETCH(int, width);
        QFETCH(bool, narrow);
        serve(threeItems());
        auto screen = open(width);
        QCOMPARE(screen->isNarrow(), narrow);
        auto* list = child<QWidget>(screen.get(), QStringLiteral("triage_queue_list"));
        auto* detail = child<QWidget>(screen.get(), QStringLiteral("triage_detail_view"));
        auto* empty = child<QWidget>(screen.get(), QStringLiteral("triage_empty_selection"));
        QVERIFY(list->isVisible());
        // With nothing selected, the wide layout shows a placeholder beside the list; the narrow
        // one shows only the list.
        QCOMPARE(empty->isVisible(), !narrow);
        select(*screen, "lease_07.pdf");
        auto* pdf = child<QWidget>(screen.get(), QStringLiteral("triage_pdf_panel"));
        auto* meta = child<QWidget>(screen.get(), QStringLiteral("triage_metadata_panel"));
        // Once a file is selected, the narrow layout replaces the list with the detail view, while
        // the wide one keeps the list beside the review.
        QCOMPARE(detail->isVisible(), narrow);
        QCOMPARE(list->isVisible(), !narrow);
        if (narrow) {
            // In the narrow layout the PDF and metadata panels are both moved onto the pager, the
            // PDF first on page 0.
            auto* pager = child<TwoPagePager>(screen.get(), QStringLiteral("detail_pager"));
            QVERIFY(pdf->parentWidget() == pager && meta->parentWidget() == pager);
            QCOMPARE(pager->currentPage(), 0);
            child<QAbstractButton>(screen.get(), QStringLiteral("detail_page_right"))->click();
            QCOMPARE(pager->currentPage(), 1);
            // Back from the detail view closes the review and brings the list back.
            child<QAbstractButton>(screen.get(), QStringLiteral("detail_back_button"))->click();
            QVERIFY(!screen->selectedItem());
            QVERIFY(list->isVisible());
        } else {
            // In the wide layout the list and the metadata panel have fixed widths of 320 and 400.
            QCOMPARE(list->width(), 320);
            QCOMPARE(meta->width(), 400);
            QVERIFY(pdf->isVisible() && meta->isVisible());
            // Narrowing the window moves the review onto the pager and back.
            screen->resize(900, 760);
            QTRY_VERIFY(detail->isVisible());
            QVERIFY(!list->isVisible());
            screen->resize(901, 760);
            QTRY_VERIFY(!detail->isVisible());
            QVERIFY(pdf->isVisible() && meta->isVisible() && list->isVisible());
        }
    }

    void pdfPanelRendersAndNavigates() {
        serve(threeItems());
        auto screen = open();
        select(*screen, "lease_07.pdf");
        auto* panel = child<TriagePdfPanel>(screen.get(), QStringLiteral("triage_pdf_panel"));
        // Rendering happens after the fetch, so the state is polled until Ready.
        QTRY_COMPARE(panel->state(), TriagePdfPanel::State::Ready);
        QCOMPARE(fake->requestsTo("GET", "/api/triage/pdf/lease_07.pdf")[0].header("X-Vellumar-Token"),
                 std::string("tok-1"));
        QCOMPARE(panel->pageCount(), 2);
        QVERIFY(panel->view()->isVisible());
        // Two pages: next moves to the last page (index 1) and is then disabled.
        child<QAbstractButton>(panel, QStringLiteral("pdf_next_page"))->click();
        QCOMPARE(panel->currentPage(), 1);
        QVERIFY(!child<QAbstractButton>(panel, QStringLiteral("pdf_next_page"))->isEnabled());
        const qreal before = panel->effectiveZoom();
        // Zooming in switches the view to custom zoom; fit width switches it back.
        child<QAbstractButton>(panel, QStringLiteral("pdf_zoom_in"))->click();
        QVERIFY(panel->effectiveZoom() > before);
        QCOMPARE(panel->view()->zoomMode(), QPdfView::ZoomMode::Custom);
        child<QAbstractButton>(panel, QStringLiteral("pdf_fit_width"))->click();
        QCOMPARE(panel->view()->zoomMode(), QPdfView::ZoomMode::FitToWidth);
        // The same file again keeps the document; another file loads anew.
        const int fetched = int(fake->requests().size());
        // A reload that keeps the same file selected must not fetch or reset its PDF: still one
        // request and still Ready.
        refreshSameFile(*screen);
        QCOMPARE(panel->state(), TriagePdfPanel::State::Ready);
        QCOMPARE(int(fake->requestsTo("GET", "/api/triage/pdf/lease_07.pdf").size()), 1);
        Q_UNUSED(fetched);
        // A second file shows its own pages, not blank ones left from the first.
        select(*screen, "Invoice_2024.pdf");
        QTRY_COMPARE(panel->state(), TriagePdfPanel::State::Ready);
        QTRY_VERIFY_WITH_TIMEOUT(hasInk(panel->view()->viewport()->grab().toImage()), 10000);
    }

    // Every width of the review keeps the page and zoom controls, and a long document's page
    // total whole.
    void pdfControlsStayWhole_data() {
        // The widths cover the narrow pager, a wide layout that is just wide enough, and a roomy
        // one.
        QTest::addColumn<int>("width");
        QTest::newRow("narrow pager") << 900;
        QTest::newRow("wide, tight") << 1030;
        QTest::newRow("wide") << 1600;
    }
    void pdfControlsStayWhole() {
        QFETCH(int, width);
        std::vector<std::string> pages;
        // 200 pages, so the page total needs three digits.
        for (int i = 0; i < 200; ++i) pages.push_back("page " + std::to_string(i + 1));
        serve(threeItems());
        fake->on("GET", "/api/triage/pdf/.+", FakeBackend::Reply{200, textPdfBytes(pages), "application/pdf"});
        auto screen = open(width);
        select(*screen, "lease_07.pdf");
        auto* panel = child<TriagePdfPanel>(screen.get(), QStringLiteral("triage_pdf_panel"));
        QTRY_COMPARE(panel->state(), TriagePdfPanel::State::Ready);
        QCOMPARE(panel->pageCount(), 200);
        // A short wait lets the layout settle before geometry is read.
        QTest::qWait(20);
        for (const char* name :
             {"pdf_zoom_in", "pdf_zoom_out", "pdf_fit_width", "pdf_next_page", "pdf_previous_page"}) {
            auto* control = child<QWidget>(panel, QString::fromLatin1(name));
            QVERIFY2(control->isVisible(), name);
            // Each control is mapped into the panel's coordinates and must lie fully inside the
            // panel.
            const QRect at(control->mapTo(panel, QPoint(0, 0)), control->size());
            QVERIFY2(panel->rect().contains(at), name);
        }
        auto* total = child<ThemedText>(panel, QStringLiteral("pdf_page_total"));
        QCOMPARE(total->text(), QStringLiteral("/ 200"));
        // The total must be at least as wide as its size hint, so "/ 200" is never cut, and it
        // must not overlap zoom-out.
        QVERIFY2(total->width() >= total->sizeHint().width(), qPrintable(QString::number(total->width())));
        const QRect totalAt(total->mapTo(panel, QPoint(0, 0)), total->size());
        QVERIFY(panel->rect().contains(totalAt));
        QVERIFY(
            !totalAt.intersects(QRect(child<QWidget>(panel, QStringLiteral("pdf_zoom_out"))->mapTo(panel, QPoint(0, 0)),
                                      child<QWidget>(panel, QStringLiteral("pdf_zoom_out"))->size())));
    }

    // Focusing a field marks its value on its page; a field the document does not hold says
    // so under it and takes the marks away, a learned one says where it came from; a record
    // without sources shows neither.
    void fieldsShowWhereTheirValueIsPrinted() {
        // The record has four fields with sources, and a fifth item, old.pdf, has none.
        auto lease = item("lease_07.pdf", ordered_json::parse(R"({"document_type":"Lease","property_address":"12 Elm",
            "total_amount":"1200","tenant":"Pat","confidence_score":62})"));
        // document_type has a page but no boxes; property_address has a null source; total_amount
        // has page 2 with one box given as x1,y1,x2,y2; tenant was learned.
        lease["field_sources"] = ordered_json::parse(
            R"({"document_type":{"page":1,"boxes":[]},"property_address":null,"total_amount":{"page":2,"boxes":[[72,400,160,414]]},
                "tenant":{"learned":true}})");
        serve({lease, item("old.pdf", ordered_json::parse(R"({"total_amount":"5","confidence_score":40})"))});
        auto screen = open();
        select(*screen, "lease_07.pdf");
        auto* panel = child<TriagePdfPanel>(screen.get(), QStringLiteral("triage_pdf_panel"));
        QTRY_COMPARE(panel->state(), TriagePdfPanel::State::Ready);
        // A null source gets the "not found" hint, a learned one the "learned" hint; a source with
        // a page, boxed or not, gets no hint.
        QCOMPARE(child<QLabel>(screen.get(), QStringLiteral("source_hint_property_address"))->text(),
                 QStringLiteral("not found in the document"));
        QCOMPARE(child<QLabel>(screen.get(), QStringLiteral("source_hint_tenant"))->text(),
                 QStringLiteral("learned from this sender's earlier documents"));
        QVERIFY(!screen->findChild<QLabel*>(QStringLiteral("source_hint_total_amount")));
        QVERIFY(!screen->findChild<QLabel*>(QStringLiteral("source_hint_document_type")));

        auto* viewport = panel->view()->viewport();
        screen->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(screen.get()));
        child<QLineEdit>(screen.get(), QStringLiteral("field_total_amount"))->setFocus();
        // Pages in the source are counted from 1 and on the panel from 0, so page 2 becomes 1, and
        // the view turns to it.
        QTRY_COMPARE(panel->sourcePage(), 1);
        QCOMPARE(panel->currentPage(), 1);
        // The box becomes a rectangle between its two corners.
        QCOMPARE(panel->sourceBoxes(), (QList<QRectF>{QRectF(QPointF(72, 400), QPointF(160, 414))}));
        // The box is on screen, and drawn there.
        const QRectF mark = panel->viewportRectOf(1, panel->sourceBoxes().front());
        QVERIFY2(viewport->rect().contains(mark.toAlignedRect()),
                 qPrintable(QStringLiteral("%1,%2").arg(mark.x()).arg(mark.y())));
        const QPoint centre = mark.center().toPoint();
        QTRY_VERIFY_WITH_TIMEOUT(hasInk(viewport->grab().toImage()), 10000); // the page is rendered
        const QImage marked = viewport->grab().toImage();
        // Removing the marks changes the pixel at the mark's centre, so the marks were drawn
        // there.
        panel->clearSource();
        QVERIFY(viewport->grab().toImage().pixel(centre) != marked.pixel(centre));

        child<QLineEdit>(screen.get(), QStringLiteral("field_property_address"))->setFocus();
        // Focusing a field whose source is null removes the marks, leaving no source page.
        QTRY_COMPARE(panel->sourcePage(), -1);

        // A record without field_sources shows no hint and no marks.
        select(*screen, "old.pdf");
        QVERIFY(!screen->findChild<QLabel*>(QStringLiteral("source_hint_total_amount")));
        QCOMPARE(panel->sourcePage(), -1);
    }

    // The marks stand where the page shows the value, whatever the magnification: the printed
    // digits, found in the rendered view, lie inside the box drawn for them, and fill it.
    void marksCoverThePrintedValue_data() {
        // zoom 0 leaves the view fitting the page to its width; any other value is set as a custom
        // zoom.
        QTest::addColumn<qreal>("zoom"); // 0: the page fits the width
        // indent moves the value right; 100 spaces put it near the right edge of the page.
        QTest::addColumn<int>("indent"); // spaces before the value (3.336 pt each)
        QTest::newRow("fit width") << 0.0 << 0;
        QTest::newRow("200 %") << 2.0 << 0;
        QTest::newRow("200 %, at the right of the page") << 2.0 << 100;
    }
    void marksCoverThePrintedValue() {
        QFETCH(qreal, zoom);
        QFETCH(int, indent);
        // Page 2 holds only the value, on its eleventh line: 12 pt type from x 72 pt (after
        // the indent), the baseline 192 pt from the top. The box is the one the backend gives
        // for such a word.
        const double left = 72 + indent * 3.336;
        auto invoice = item("invoice.pdf", ordered_json::parse(R"({"total_amount":"1450.00","confidence_score":62})"));
        // One source for total_amount on page 2; the box is 44 pt wide and spans 182 to 194 pt.
        invoice["field_sources"] = {{"total_amount", {{"page", 2}, {"boxes", {{left, 182, left + 44, 194}}}}}};
        serve({invoice});
        // The first page is empty; the second has ten blank lines, then the indent and the value,
        // all on the eleventh line.
        fake->on("GET", "/api/triage/pdf/.+",
                 FakeBackend::Reply{
                     200, textPdfBytes({"", std::string(10, '\n') + std::string(size_t(indent), ' ') + "1450.00"}),
                     "application/pdf"});
        auto screen = open();
        select(*screen, "invoice.pdf");
        auto* panel = child<TriagePdfPanel>(screen.get(), QStringLiteral("triage_pdf_panel"));
        QTRY_COMPARE(panel->state(), TriagePdfPanel::State::Ready);
        if (zoom > 0) {
            panel->view()->setZoomMode(QPdfView::ZoomMode::Custom);
            panel->view()->setZoomFactor(zoom);
        }
        QTest::qWait(20); // the new layout of the pages
        // Shows the source directly instead of focusing the field.
        screen->_showFieldSource(QStringLiteral("total_amount"));
        QCOMPARE(panel->currentPage(), 1);
        const QRectF mark = panel->viewportRectOf(1, panel->sourceBoxes().front());
        auto* viewport = panel->view()->viewport();
        QVERIFY(viewport->rect().contains(mark.toAlignedRect()));

        // The view is grabbed once with the marks, then without them, and the two images are
        // compared.
        const QImage marked = viewport->grab().toImage();
        panel->clearSource();
        QTRY_VERIFY_WITH_TIMEOUT(hasInk(viewport->grab().toImage()), 10000); // the page is rendered
        const QImage plain = viewport->grab().toImage();
        // The bounding box of all dark pixels (grey below 100) is the printed value, the only text
        // on the page.
        QRect ink;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x)
                if (qGray(plain.pixel(x, y)) < 100) ink |= QRect(x, y, 1, 1);
        const QString where = QStringLiteral("ink %1,%2 %3x%4, mark %5,%6 %7x%8")
                                  .arg(ink.x())
                                  .arg(ink.y())
                                  .arg(ink.width())
                                  .arg(ink.height())
                                  .arg(mark.x())
                                  .arg(mark.y())
                                  .arg(mark.width())
                                  .arg(mark.height());
        // The ink lies inside the mark, give or take 2 px, and fills more than 85 % of its width
        // and 55 % of its height, so the box neither misses nor dwarfs the digits.
        QVERIFY2(mark.adjusted(-2, -2, 2, 2).contains(QRectF(ink)), qPrintable(where));
        QVERIFY2(ink.width() > 0.85 * mark.width() && ink.height() > 0.55 * mark.height(), qPrintable(where));
        // Drawn there, in the accent colour over the white page, and nowhere far from it.
        const QPoint inside(qRound(mark.left()) + 1, qRound(mark.top()) + 1);
        const QColor tint = marked.pixelColor(inside);
        QVERIFY2(tint != plain.pixelColor(inside), qPrintable(where));
        QVERIFY(tint.blue() > tint.red());
        const QPoint far(qRound(mark.center().x()), qRound(mark.bottom()) + 40);
        // 40 px below the mark, when still in the viewport, the two grabs match, so nothing is
        // drawn far from the box.
        if (viewport->rect().contains(far)) QCOMPARE(marked.pixelColor(far), plain.pixelColor(far));
    }

    static bool hasInk(const QImage& image) {
        // Samples every second pixel along both axes; a pixel darker than grey 100 counts as ink,
        // so a blank white page returns false.
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                if (qGray(image.pixel(x, y)) < 100) return true;
        return false;
    }

    void pdfPanelShowsFailuresInPlace_data() {
        // status and bytes are what the PDF route answers; detail is the text the failure view
        // must show.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("detail");
        const std::string good = textPdfBytes({"page one"});
        // The first third of a valid file.
        QTest::newRow("truncated") << 200 << QByteArray::fromStdString(good.substr(0, good.size() / 3))
                                   << "The file is damaged or incomplete, or it is not a PDF.";
        QTest::newRow("not a pdf") << 200 << QByteArray("hello")
                                   << "The file is damaged or incomplete, or it is not a PDF.";
        // Loading the encrypted file stops at its password.
        QTest::newRow("encrypted") << 200 << QByteArray::fromStdString(encryptedPdfBytes())
                                   << "The PDF is protected by a password.";
        // For an error status, the backend's detail is shown as it stands.
        QTest::newRow("gone") << 404
                              << QByteArray(R"({"detail":"No document named x.pdf is waiting in manual review."})")
                              << "No document named x.pdf is waiting in manual review.";
        QTest::newRow("token refused") << 401 << QByteArray(R"({"detail":"Missing or invalid token."})")
                                       << "Missing or invalid token.";
    }
    void pdfPanelShowsFailuresInPlace() {
        QFETCH(int, status);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, detail);
        serve(threeItems());
        // Only a 200 answer is typed as PDF; the error answers are JSON.
        fake->on(
            "GET", "/api/triage/pdf/.+",
            FakeBackend::Reply{status, bytes.toStdString(), status == 200 ? "application/pdf" : "application/json"});
        auto screen = open();
        select(*screen, "lease_07.pdf");
        auto* panel = child<TriagePdfPanel>(screen.get(), QStringLiteral("triage_pdf_panel"));
        QTRY_COMPARE(panel->state(), TriagePdfPanel::State::Failed);
        QVERIFY(child<QWidget>(panel, QStringLiteral("pdf_failure_view"))->isVisible());
        auto* shown = child<ThemedText>(panel, QStringLiteral("pdf_failure_detail"));
        QCOMPARE(shown->text(), detail);
        // Whole, in the narrow page of a 1280 x 720 window too: wrapped, never cut.
        screen->resize(1024, 680);
        QTest::qWait(20);
        // The detail must be at least as tall as its text needs at its width, so it wraps instead
        // of being cut.
        QTRY_VERIFY2(shown->height() >= shown->heightForWidth(shown->width()),
                     qPrintable(QStringLiteral("%1 of %2 at %3")
                                    .arg(shown->height())
                                    .arg(shown->heightForWidth(shown->width()))
                                    .arg(shown->width())));
        // The wide layout with this review never holds the window wider than the width at
        // which the screen turns narrow, however wide the PDF side's content (larger type, a
        // longer text) asks to be.
        child<QPushButton>(panel, QStringLiteral("pdf_retry_button"))->setMinimumWidth(400);
        QTest::qWait(20);
        QVERIFY2(screen->minimumSizeHint().width() <= TriageQueueScreen::kNarrowWidth,
                 qPrintable(QString::number(screen->minimumSizeHint().width())));
        // At exactly kNarrowWidth the screen turns narrow; zoom stays disabled, because the
        // document failed.
        screen->resize(TriageQueueScreen::kNarrowWidth, 680);
        QTRY_VERIFY(screen->isNarrow());
        QVERIFY(!child<QAbstractButton>(panel, QStringLiteral("pdf_zoom_in"))->isEnabled());
        // The metadata side works regardless.
        QVERIFY(child<QPushButton>(screen.get(), QStringLiteral("approve_route_button"))->isEnabled());
        // "Try again" fetches anew and shows a good file.
        fake->on("GET", "/api/triage/pdf/.+", FakeBackend::Reply{200, textPdfBytes({"ok"}), "application/pdf"});
        // Try again fetches the file anew and reaches Ready.
        child<QPushButton>(panel, QStringLiteral("pdf_retry_button"))->click();
        QTRY_COMPARE(panel->state(), TriagePdfPanel::State::Ready);
    }

    void olderPdfAnswerLosesToNewerSelection() {
        serve(threeItems());
        // The first file's PDF answer is garbage and delayed by 400 ms; were it applied, the panel
        // would end in Failed.
        fake->on("GET", "/api/triage/pdf/lease_07.pdf",
                 FakeBackend::Reply{200, "garbage", "application/pdf"}.withDelay(400ms));
        auto screen = open();
        select(*screen, "lease_07.pdf");
        // Selected before the first answer comes back, so that answer is outdated when it arrives.
        select(*screen, "Invoice_2024.pdf");
        auto* panel = child<TriagePdfPanel>(screen.get(), QStringLiteral("triage_pdf_panel"));
        QTRY_COMPARE(panel->state(), TriagePdfPanel::State::Ready);
        QTRY_COMPARE(int(fake->requestsTo("GET", "/api/triage/pdf/lease_07.pdf").size()), 1);
        // Waits for the late garbage reply to finish; the panel must still show Invoice, Ready.
        waitForRequestsToFinish();
        QCOMPARE(panel->state(), TriagePdfPanel::State::Ready);
        QCOMPARE(panel->filename(), QStringLiteral("Invoice_2024.pdf"));
    }

    void destroyedWhileRequestsAreInFlight() {
        serve(threeItems());
        auto screen = open();
        select(*screen, "lease_07.pdf");
        // Queue loads made so far, counted before the delayed routes are set.
        const size_t loads = fake->requestsTo("GET", "/api/triage/queue").size();
        fake->on("GET", "/api/triage/queue", FakeBackend::Reply{200, queueBody({})}.withDelay(200ms));
        fake->on("POST", "/api/triage/approve", FakeBackend::Reply{200, "{}"}.withDelay(200ms));
        fake->on("GET", "/api/triage/pdf/.+",
                 FakeBackend::Reply{200, textPdfBytes({"x"}), "application/pdf"}.withDelay(200ms));
        // Starts a reload, an approval of lease and, through the new selection, another PDF fetch,
        // all delayed by 200 ms; then the screen is destroyed while all three are out.
        screen->_fetchQueue(true);
        screen->_approveAndRoute();
        select(*screen, "Invoice_2024.pdf");
        screen.reset();
        // The replies finish after the screen is gone, and the test must not crash on any of them.
        waitForRequestsToFinish();
        // The approval still reached the backend; its answer came to nobody, so no reload
        // followed it (the only queue load since is the one started before the screen went).
        QCOMPARE(fake->requestsTo("POST", "/api/triage/approve").size(), size_t(1));
        // Since the screen went, only the reload started before it reached the backend: loads + 1.
        QCOMPARE(fake->requestsTo("GET", "/api/triage/queue").size(), loads + 1);
    }

    void twoThousandItemsStayVirtual() {
        std::vector<ordered_json> many;
        for (int i = 0; i < 2000; ++i)
            many.push_back(
                item("scan_" + std::to_string(i) + ".pdf", ordered_json::parse(R"({"confidence_score":40})")));
        serve(many);
        auto screen = open();
        auto* view = child<QListView>(screen.get(), QStringLiteral("triage_queue_view"));
        // All 2000 rows are in the model, at a uniform height.
        QCOMPARE(view->model()->rowCount(), 2000);
        QVERIFY(view->uniformItemSizes());
        // Rows are painted, never made into widgets.
        QVERIFY(view->findChildren<QWidget*>().size() < 20);
        view->scrollToBottom();
        select(*screen, "scan_1999.pdf");
        // Selecting the last item scrolls it into view.
        QVERIFY(view->visualRect(view->model()->index(1999, 0)).intersects(view->viewport()->rect()));
    }

private:
    // Reloads with the same served answer, so the selected file stays selected and its PDF stays
    // loaded.
    void refreshSameFile(TriageQueueScreen& s) { waitForTask(s._fetchQueue(true)); }

    // Lets every reply of the app's network manager finish.
    void waitForRequestsToFinish() {
        // Polls for up to five seconds until no QNetworkReply remains a child of the app's network
        // manager.
        QTRY_VERIFY_WITH_TIMEOUT(ApiClient::network().findChildren<QNetworkReply*>().isEmpty(), 5000);
    }
};

// QTEST_MAIN makes the application and runs every private slot in declaration order, with init and
// cleanup around each and each _data slot feeding rows to its test.
QTEST_MAIN(TestTriageQueue)
#include "tst_triage_queue.moc"
