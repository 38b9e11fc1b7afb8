// The Schema Settings workspace against a scripted backend: loading, presets, editing,
// validation, saving, export and the folder picker.
#include "app_test_env.h"
#include "fake_backend.h"

#include "screens/schema_builder/learned_senders_card.h"
#include "screens/schema_builder/schema_builder_screen.h"
#include "services/api_client.h"
#include "screens/schema_builder/schema_rules.h"
#include "theme/app_style.h"
#include "theme/design_tokens.h"
#include "utils/constants.h"
#include "widgets/dialog_seam.h"
#include "widgets/notices.h"

#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>

#include <memory>

using nlohmann::ordered_json;
using SchemaRules::FieldText;
using namespace std::chrono_literals;

namespace {

// Legal Operations schema whose last field is confidence_score, so a loaded editor shows three
// rows and only row 2 is locked. openLoaded uses it by default, and loadFailures relies on its
// three rows and inbox path as the state that must survive a failed reload.
const char* kSchema = R"({"industry":"Legal Operations","incoming_dir":"/data/inbox",)"
                      R"("fields_to_extract":{"document_type":"Kind of document","matter_id":"Case id",)"
                      R"("confidence_score":"How sure"},"folder_structure":"./Organized_Archives/{matter_id}/"})";
// An empty presets list. The presetsAnswer rows show this leaves the four built-in chips in place
// rather than clearing them.
const char* kPresetsEmpty = R"({"presets":[]})";
// Description that every built-in preset gives confidence_score. Save also sends it for
// confidence_score even when the editor has no such row, as saveSendsNormalisedFieldsInOrder
// expects.
const std::string kConfidence = "A score from 1-100 on how confident you are in this extraction.";

// Looks up a descendant by object name. findChild searches recursively by default.
template <typename T>
T* child(QWidget* root, const char* name) {
    T* w = root->findChild<T*>(QString::fromLatin1(name));
    // Stops the whole run with qFatal when the name is missing, so callers can dereference the
    // result without a null check.
    if (!w) qFatal("no child %s", name);
    return w;
}

// Collects the text of every preset chip whose own hidden flag is clear, in findChildren order.
// Chips hidden with setHidden are left out, but a hidden ancestor is not checked.
QStringList chipLabels(QWidget* screen) {
    QStringList labels;
    for (auto* chip : screen->findChildren<QPushButton*>(QStringLiteral("preset_chip")))
        if (!chip->isHidden()) labels.append(chip->text());
    return labels;
}

// Returns an empty string when no notice is showing, so tests can compare text without checking
// for null first.
QString noticeText(QWidget* w) {
    const auto n = currentNotice(w);
    return n ? n->text : QString();
}

} // namespace

// Each test gets a fresh scripted backend from init and has it stopped in cleanup, so replies
// registered with on() never carry over between tests.
class TestSchemaBuilder final : public QObject {
    Q_OBJECT

    AppTestEnv app;
    // Replaced in every init by what app.start() returns. It is the handle every test uses to
    // script replies and inspect recorded requests.
    FakeBackend* fake = nullptr;

    // A screen that has finished its first load.
    std::unique_ptr<SchemaBuilderScreen> openLoaded(const char* schema = kSchema, const char* presets = kPresetsEmpty) {
        // Replies are registered before the screen is built because the constructor starts loading
        // on its own. presetsAnswer and tryAgainAndBackendReadyReload rely on this without calling
        // _fetchSchema.
        fake->on("GET", "/api/schema", {200, schema});
        fake->on("GET", "/api/schema/presets", {200, presets});
        auto s = std::make_unique<SchemaBuilderScreen>();
        // The screen is shown so that isVisible, isVisibleTo and focus checks in the tests reflect
        // a real on-screen widget.
        s->resize(1000, 800);
        s->show();
        // QTRY_VERIFY expands to a bare return on failure, which cannot compile in a function
        // returning unique_ptr. Wrapping it in an immediately called lambda keeps the wait, and a
        // timeout is still recorded as a test failure.
        [&] { QTRY_VERIFY(!s->isLoading()); }();
        return s;
    }

    // Replaces the editor's rows with `rows`, typed in as a user would.
    void typeRows(SchemaBuilderScreen* s, const QList<FieldText>& rows) {
        while (s->fieldRowCount() > 0) s->_removeField(0);
        // Each row goes through the add button, which appends at the end, so the row just made is
        // always at index count − 1. The loop before this removes every row, including the locked
        // confidence_score one.
        for (const FieldText& row : rows) {
            QTest::mouseClick(child<QPushButton>(s, "add_field_button"), Qt::LeftButton);
            const int i = s->fieldRowCount() - 1;
            s->keyField(i)->setText(row.key);
            s->descriptionField(i)->setText(row.description);
        }
    }

private Q_SLOTS:
    // Dark mode is applied before any screen exists, so notice colours compared against
    // DesignTokens values use the same palette as the widgets. The token set here is the value
    // every request is checked to carry.
    void init() {
        fake = app.start();
        DesignTokens::applyMode(ThemeMode::Dark);
        AppConstants::apiToken = QStringLiteral("tok-9");
    }
    // Stops the scripted backend after every test, including tests that already stopped it
    // themselves.
    void cleanup() { app.stop(); }

    // --- Rules without widgets ---

    void normaliseKey_data() {
        // Raw text as typed into a key field.
        QTest::addColumn<QString>("typed");
        // Key expected after normalising: trimmed, lower-cased, and each inner space turned into
        // an underscore.
        QTest::addColumn<QString>("sent");
        QTest::newRow("spaces and capitals") << "  Vendor Name "
                                             << "vendor_name";
        QTest::newRow("already a key") << "total_amount"
                                       << "total_amount";
        // Two inner spaces give two underscores. Runs of spaces are not collapsed.
        QTest::newRow("each inner space") << "Due  Date"
                                          << "due__date";
        // Whitespace only normalises to an empty key. Save and validation treat such a row as
        // having no key.
        QTest::newRow("blank") << "   "
                               << "";
    }
    void normaliseKey() {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        QCOMPARE(SchemaRules::normaliseKey(typed), sent);
    }

    // Checks the four built-in templates in order. The display name can differ from the industry:
    // Solopreneur Accounting maps to Finance and Healthcare Administration to Healthcare.
    void builtInPresetsAreTheFourIndustryTemplates() {
        const auto& presets = SchemaRules::builtInPresets();
        QCOMPARE(presets.size(), 4);
        // Each entry holds id, display name, industry and folder template, in the order compared
        // below.
        const char* expected[][4] = {{"property_management", "Property Management", "Property Management",
                                      "./Organized_Archives/{document_type}/{property_address}/"},
                                     {"legal_operations", "Legal Operations", "Legal Operations",
                                      "./Organized_Archives/{document_type}/{matter_id}/"},
                                     {"solopreneur_accounting", "Solopreneur Accounting", "Finance",
                                      "./Organized_Archives/{document_type}/{vendor_name}/"},
                                     {"healthcare_admin", "Healthcare Administration", "Healthcare",
                                      "./Organized_Archives/{document_type}/{department}/"}};
        for (int i = 0; i < 4; ++i) {
            const ordered_json& p = presets[i];
            QCOMPARE(p["id"].get<std::string>(), std::string(expected[i][0]));
            QCOMPARE(p["name"].get<std::string>(), std::string(expected[i][1]));
            QCOMPARE(p["industry"].get<std::string>(), std::string(expected[i][2]));
            QCOMPARE(p["folder_structure"].get<std::string>(), std::string(expected[i][3]));
            const ordered_json& fields = p["fields_to_extract"];
            // Every template has six fields, with document_type first and confidence_score last.
            QCOMPARE(fields.size(), size_t(6));
            QCOMPARE(fields.begin().key(), std::string("document_type"));
            // ordered_json keeps insertion order, so the element before end() is the last field as
            // the template declares it.
            QCOMPARE((--fields.end()).key(), std::string("confidence_score"));
            QCOMPARE((--fields.end()).value().get<std::string>(), kConfidence);
        }
        QCOMPARE(
            presets[0]["fields_to_extract"]["property_address"].get<std::string>(),
            std::string("The physical street address mentioned in the document. Replace spaces with underscores."));
        // Five industries are built in. General Business is used by no template and is the
        // fallback when a preset names none.
        QCOMPARE(SchemaRules::builtInIndustries(),
                 (QStringList{"Property Management", "Legal Operations", "Healthcare", "Finance", "General Business"}));
    }

    // --- Loading ---

    void loadFillsTheEditorFromBothRequests() {
        // A single load makes exactly one request to each endpoint.
        auto s = openLoaded();
        const auto schemaGets = fake->requestsTo("GET", "/api/schema");
        const auto presetGets = fake->requestsTo("GET", "/api/schema/presets");
        QCOMPARE(schemaGets.size(), size_t(1));
        QCOMPARE(presetGets.size(), size_t(1));
        for (const auto& r : {schemaGets[0], presetGets[0]}) {
            QCOMPARE(r.header("X-Vellumar-Token"), std::string("tok-9"));
            // Both GETs carry the token header but no Content-Type, since they have no body.
            QVERIFY(!r.hasHeader("Content-Type"));
        }
        QVERIFY(child<QWidget>(s.get(), "schema_editor")->isVisibleTo(s.get()));
        QCOMPARE(s->industry(), QString("Legal Operations"));
        QCOMPARE(child<QComboBox>(s.get(), "industry_dropdown")->currentText(), QString("Legal Operations"));
        QCOMPARE(child<QLineEdit>(s.get(), "incoming_dir_field")->text(), QString("/data/inbox"));
        QCOMPARE(child<QLineEdit>(s.get(), "folder_structure_field")->text(),
                 QString("./Organized_Archives/{matter_id}/"));
        QCOMPARE(s->fieldTexts(), (QList<FieldText>{{"document_type", "Kind of document"},
                                                    {"matter_id", "Case id"},
                                                    {"confidence_score", "How sure"}}));
        // The system field is locked; the others can be edited and removed.
        QVERIFY(!s->isRowLocked(0));
        QVERIFY(s->isRowLocked(2));
        QVERIFY(!s->keyField(2)->isEnabled());
        QVERIFY(!s->descriptionField(2)->isEnabled());
        // A locked row has both inputs disabled, hides its remove button and shows a lock label
        // with a fixed tooltip.
        QVERIFY(!child<QToolButton>(s->fieldRowCard(2), "remove_field_button")->isVisibleTo(s.get()));
        auto* lock = child<QLabel>(s->fieldRowCard(2), "field_lock");
        QVERIFY(lock->isVisibleTo(s.get()));
        QCOMPARE(lock->toolTip(), QString("System field required for automatic routing threshold checks."));
        // The on-background style property is set only on the locked row's input.
        QVERIFY(s->keyField(2)->property(VellumarStyle::kInputOnBackgroundProperty).toBool());
        QVERIFY(!s->keyField(0)->property(VellumarStyle::kInputOnBackgroundProperty).toBool());
        // An empty presets list keeps the built-in chips.
        QCOMPARE(chipLabels(s.get()), (QStringList{"Property Management", "Legal Operations", "Solopreneur Accounting",
                                                   "Healthcare Administration"}));
    }

    void loadDefaultsAndUnknownIndustry() {
        // A schema naming only an unknown industry still loads without error.
        auto s = openLoaded(R"({"industry":"Retail"})");
        QVERIFY(!s->loadError());
        QCOMPARE(s->industry(), QString("Retail"));
        // The unknown industry is appended after the five built-ins, giving six entries in both
        // the list and the drop-down.
        QCOMPARE(s->industries().last(), QString("Retail"));
        QCOMPARE(s->industries().size(), 6);
        auto* dropdown = child<QComboBox>(s.get(), "industry_dropdown");
        QCOMPARE(dropdown->count(), 6);
        QCOMPARE(dropdown->currentText(), QString("Retail"));
        // A missing incoming_dir falls back to ./Incoming. Missing folder_structure and
        // fields_to_extract give an empty template and no rows.
        QCOMPARE(child<QLineEdit>(s.get(), "incoming_dir_field")->text(), QString("./Incoming"));
        QCOMPARE(child<QLineEdit>(s.get(), "folder_structure_field")->text(), QString());
        QCOMPARE(s->fieldRowCount(), 0);
    }

    // Scripted answer to the presets request, and the chip labels expected afterwards.
    void presetsAnswer_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("chips");
        const QStringList builtIn{"Property Management", "Legal Operations", "Solopreneur Accounting",
                                  "Healthcare Administration"};
        QTest::newRow("empty list keeps the built-ins") << 200 << kPresetsEmpty << builtIn;
        // A 404 from the presets endpoint is not a load error; the built-in chips simply stay.
        QTest::newRow("not found keeps the built-ins") << 404 << R"({"detail":"Not Found"})" << builtIn;
        QTest::newRow("no presets member keeps the built-ins") << 200 << R"({"other":1})" << builtIn;
        // Only objects become chips, so the 7 is skipped. The label falls back from name to
        // industry to the word Preset, which explains Retail Ops, Logistics and Preset.
        QTest::newRow("a non-empty list replaces them, skipping non-objects")
            << 200
            << R"({"presets":[{"id":"a","name":"Retail Ops","industry":"Retail"},7,{"industry":"Logistics"},{}]})"
            << QStringList{"Retail Ops", "Logistics", "Preset"};
    }
    // The screen is neither resized nor shown here, and loading still starts from the constructor.
    void presetsAnswer() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QStringList, chips);
        fake->on("GET", "/api/schema", {200, kSchema});
        fake->on("GET", "/api/schema/presets", {status, body.toStdString()});
        SchemaBuilderScreen s;
        QTRY_VERIFY(!s.isLoading());
        QVERIFY(!s.loadError());
        QCOMPARE(chipLabels(&s), chips);
    }

    // Any one of these makes the whole load fail, including a 200 with bad JSON from the presets
    // request alone.
    void loadFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("schema");
        QTest::addColumn<QString>("presets");
        QTest::newRow("schema refused") << 500 << R"({"detail":"boom"})" << kPresetsEmpty;
        QTest::newRow("schema not JSON") << 200 << "<html>" << kPresetsEmpty;
        QTest::newRow("schema is a list") << 200 << "[1,2]" << kPresetsEmpty;
        // Present members of the wrong type count as failures, unlike missing members, which take
        // defaults.
        QTest::newRow("incoming_dir not text") << 200 << R"({"incoming_dir":5})" << kPresetsEmpty;
        QTest::newRow("folder_structure not text") << 200 << R"({"folder_structure":["a"]})" << kPresetsEmpty;
        QTest::newRow("fields_to_extract not an object") << 200 << R"({"fields_to_extract":["a"]})" << kPresetsEmpty;
        QTest::newRow("presets body not JSON") << 200 << kSchema << "nope";
    }
    // Starts from a good load, rescripts the replies, then reloads, so the test can check what a
    // failed reload does to an editor that already holds a schema.
    void loadFailures() {
        QFETCH(int, status);
        QFETCH(QString, schema);
        QFETCH(QString, presets);
        auto s = openLoaded(); // the editor holds a schema before the failing load
        fake->on("GET", "/api/schema", {status, schema.toStdString()});
        fake->on("GET", "/api/schema/presets", {200, presets.toStdString()});
        s->_fetchSchema();
        // _fetchSchema marks the screen as loading before returning, without waiting for a reply.
        QVERIFY(s->isLoading());
        QTRY_VERIFY(!s->isLoading());
        // The error text is the same whatever caused the failure: status, parse or type.
        QCOMPARE(s->loadError(),
                 std::optional<QString>(
                     "Could not load configuration. Ensure the Vellumar engine is running at http://127.0.0.1:8000."));
        QVERIFY(child<QWidget>(s.get(), "schema_error_view")->isVisible());
        QCOMPARE(child<QLabel>(s.get(), "schema_error_title")->text(), QString("Failed to Load Configuration"));
        // The error view shows exactly the text held in loadError.
        QCOMPARE(child<QLabel>(s.get(), "schema_error_text")->text(), *s->loadError());
        // The editor keeps what it held.
        QCOMPARE(s->fieldRowCount(), 3);
        QCOMPARE(child<QLineEdit>(s.get(), "incoming_dir_field")->text(), QString("/data/inbox"));
    }

    void tryAgainAndBackendReadyReload() {
        // With the backend stopped the connection is refused, and the constructor's load ends in
        // an error.
        fake->stop(); // nothing answers: the connection is refused
        SchemaBuilderScreen s;
        s.show();
        QTRY_VERIFY(s.loadError().has_value());

        fake->start();
        fake->on("GET", "/api/schema", {200, kSchema});
        fake->on("GET", "/api/schema/presets", {200, kPresetsEmpty});
        // Try Again shows the loading view at once, before any reply arrives.
        QTest::mouseClick(child<QPushButton>(&s, "schema_try_again_button"), Qt::LeftButton);
        QVERIFY(child<QWidget>(&s, "schema_loading")->isVisible());
        QTRY_VERIFY(!s.isLoading());
        QVERIFY(!s.loadError());
        QCOMPARE(s.fieldRowCount(), 3);

        // Ready again while rows are shown: no reload.
        const size_t before = fake->requestsTo("GET", "/api/schema").size();
        // A ready signal while the editor is showing data does not start a load. isLoading is
        // still false straight after the call.
        AppConstants::notifyBackendReady();
        QVERIFY(!s.isLoading());
        // After an error, the ready signal reloads.
        fake->on("GET", "/api/schema", {503, "{}"});
        // Forces an error state with a 503 so the next ready signal has something to retry.
        s._fetchSchema();
        QTRY_VERIFY(s.loadError().has_value());
        fake->on("GET", "/api/schema", {200, kSchema});
        // After an error, the ready signal starts a reload at once.
        AppConstants::notifyBackendReady();
        QVERIFY(s.isLoading());
        QTRY_VERIFY(!s.isLoading());
        QVERIFY(!s.loadError());
        // Two more schema requests than before: the forced 503 and the reload that followed the
        // ready signal.
        QCOMPARE(fake->requestsTo("GET", "/api/schema").size(), before + 2);
    }

    void aLaterLoadWins() {
        // Registered before construction so the constructor's load gets the slow Slow answer. The
        // reply is then rescripted for the second load.
        fake->on("GET", "/api/schema", FakeBackend::Reply{200, R"({"industry":"Slow"})"}.withDelay(400ms));
        fake->on("GET", "/api/schema/presets", {200, kPresetsEmpty});
        // Counts every reply finished by the shared network manager, so the test can wait until
        // the delayed answer has really arrived.
        QSignalSpy finished(&ApiClient::network(), &QNetworkAccessManager::finished);
        SchemaBuilderScreen s;
        fake->on("GET", "/api/schema", {200, R"({"industry":"Fast"})"});
        s._fetchSchema();
        QTRY_COMPARE(s.industry(), QString("Fast"));
        // The slow answer arrives last and is dropped.
        QTRY_COMPARE(finished.count(), 4);
        QCOMPARE(s.industry(), QString("Fast"));
        QVERIFY(!s.isLoading());
    }

    // --- Editing ---

    void applyingAPresetKeepsTheMonitoredPath() {
        auto s = openLoaded();
        const size_t before = fake->requests().size();
        const auto chips = s->findChildren<QPushButton*>(QStringLiteral("preset_chip"));
        // findChildren returns chips in built-in order, so index 2 is the third template.
        QTest::mouseClick(chips[2], Qt::LeftButton); // Solopreneur Accounting
        // Applying a preset sets industry, folder template and all six rows. The monitored path
        // from the loaded schema is kept.
        QCOMPARE(s->industry(), QString("Finance"));
        QCOMPARE(child<QComboBox>(s.get(), "industry_dropdown")->currentText(), QString("Finance"));
        QCOMPARE(child<QLineEdit>(s.get(), "folder_structure_field")->text(),
                 QString("./Organized_Archives/{document_type}/{vendor_name}/"));
        QCOMPARE(child<QLineEdit>(s.get(), "incoming_dir_field")->text(), QString("/data/inbox"));
        QCOMPARE(s->fieldRowCount(), 6);
        QCOMPARE(s->fieldTexts()[1], (FieldText{"vendor_name", "Merchant, supplier, or issuing organization. Replace "
                                                               "spaces with underscores."}));
        // Only the preset's last row, confidence_score, comes out locked.
        for (int i = 0; i < 5; ++i) QVERIFY(!s->isRowLocked(i));
        QVERIFY(s->isRowLocked(5));
        const auto notice = currentNotice(s.get());
        QVERIFY(notice);
        QCOMPARE(notice->text, QString::fromUtf8("Applied \"Solopreneur Accounting\" preset \u2014 click Save "
                                                 "Configuration to activate."));
        // The confirmation notice names the preset and uses the primary colour.
        QCOMPARE(notice->colour, DesignTokens::primary);
        // Applying a preset only changes the editor, so the request count is unchanged.
        QCOMPARE(fake->requests().size(), before); // nothing sent
    }

    void aPresetWithUnknownIndustryIsAddedToTheChoices() {
        auto s = openLoaded();
        // A preset without an industry falls back to General Business.
        s->_applyPreset(ordered_json::parse(R"({"name":"X","fields_to_extract":{"a":"b"}})"));
        QCOMPARE(s->industry(), QString("General Business"));
        // An unknown industry from a preset is appended to the choices and selected. Missing
        // fields and folder template clear the rows and the template.
        s->_applyPreset(ordered_json::parse(R"({"name":"Y","industry":"Shipping"})"));
        QCOMPARE(s->industry(), QString("Shipping"));
        QCOMPARE(s->industries().last(), QString("Shipping"));
        QCOMPARE(child<QComboBox>(s.get(), "industry_dropdown")->currentText(), QString("Shipping"));
        QCOMPARE(s->fieldRowCount(), 0);
        QCOMPARE(child<QLineEdit>(s.get(), "folder_structure_field")->text(), QString());
    }

    void aRowRenamedToConfidenceScoreLocksAtTheNextRedraw() {
        auto s = openLoaded();
        // The new row is added after the existing three, at index 3.
        QTest::mouseClick(child<QPushButton>(s.get(), "add_field_button"), Qt::LeftButton);
        QCOMPARE(s->fieldRowCount(), 4);
        QLineEdit* key = s->keyField(3);
        key->setFocus();
        QTest::keyClicks(key, "confidence_score");
        // Still editable while the user types.
        QVERIFY(key->isEnabled());
        QVERIFY(!s->isRowLocked(3));
        QVERIFY(child<QToolButton>(s->fieldRowCard(3), "remove_field_button")->isVisibleTo(s.get()));

        // Choosing an industry redraws the page: now the row is locked.
        auto* dropdown = child<QComboBox>(s.get(), "industry_dropdown");
        // Emitting activated stands in for a user choice. Index 3 of the built-in order is
        // Finance.
        Q_EMIT dropdown->activated(3); // the user picks "Finance"
        QCOMPARE(s->industry(), QString("Finance"));
        QVERIFY(s->isRowLocked(3));
        // The same QLineEdit is now disabled, so the redraw keeps the row's widgets and only
        // reapplies the locked state.
        QVERIFY(!key->isEnabled());
        QVERIFY(!s->descriptionField(3)->isEnabled());
        QVERIFY(!child<QToolButton>(s->fieldRowCard(3), "remove_field_button")->isVisibleTo(s.get()));
        QVERIFY(child<QLabel>(s->fieldRowCard(3), "field_lock")->isVisibleTo(s.get()));
    }

    void wheelOverTheDropdownIsLeftToThePage() {
        auto s = openLoaded();
        auto* dropdown = child<QComboBox>(s.get(), "industry_dropdown");
        // Sends one notch downward (angle delta −120) to the drop-down and reports whether it
        // accepted the event.
        auto wheelDown = [&] {
            QWheelEvent wheel(QPointF(10, 10), dropdown->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(dropdown, &wheel);
            return wheel.isAccepted();
        };
        // Not focused: the drop-down ignores it, so the page under it scrolls instead.
        QVERIFY(!wheelDown());
        QCOMPARE(s->industry(), QString("Legal Operations"));
        QCOMPARE(dropdown->currentText(), QString("Legal Operations"));
        // Once the user has put focus in it, the wheel picks the next industry.
        dropdown->setFocus();
        // Focus may only arrive once the window is active, so the test waits for it.
        QTRY_VERIFY(dropdown->hasFocus());
        QVERIFY(wheelDown());
        // One notch down moves from Legal Operations to the next entry, Healthcare.
        QCOMPARE(s->industry(), QString("Healthcare"));
    }

    void removeFieldTakesThatRow() {
        auto s = openLoaded();
        // Clicking row 0's own remove button takes exactly that row. The order of the rest is
        // kept.
        QTest::mouseClick(child<QToolButton>(s->fieldRowCard(0), "remove_field_button"), Qt::LeftButton);
        QCOMPARE(s->fieldTexts(), (QList<FieldText>{{"matter_id", "Case id"}, {"confidence_score", "How sure"}}));
        s->_addField();
        // _addField appends an empty row after the locked confidence_score row, not before it.
        QCOMPARE(s->fieldTexts().last(), (FieldText{"", ""}));
        QCOMPARE(s->fieldRowCount(), 3);
    }

    void browseFolderPutsTheChoiceIntoTheField() {
        auto s = openLoaded();
        auto* field = child<QLineEdit>(s.get(), "incoming_dir_field");
        QList<DialogSeam::FileRequest> asked;
        QStringList answer{"/home/user/Scans"};
        // The seam hands the request to this handler instead of opening a native dialog. An empty
        // list stands for a cancelled pick.
        DialogSeam::setFilePickerHandler([&](const DialogSeam::FileRequest& r) {
            asked.append(r);
            return answer;
        });
        auto* browse = child<QToolButton>(s.get(), "browse_folder_button");
        QCOMPARE(browse->toolTip(), QString("Browse Native Folder"));
        QTest::mouseClick(browse, Qt::LeftButton);
        QCOMPARE(asked.size(), 1);
        // The browse button asks for a folder, not a file.
        QCOMPARE(int(asked[0].kind), int(DialogSeam::FileKind::Folder));
        QCOMPARE(field->text(), QString("/home/user/Scans"));
        // A cancelled pick still asks the handler but leaves the field as it was.
        answer = {}; // cancelled
        QTest::mouseClick(browse, Qt::LeftButton);
        QCOMPARE(asked.size(), 2);
        QCOMPARE(field->text(), QString("/home/user/Scans"));
    }

    // --- Saving ---

    void saveSendsNormalisedFieldsInOrder() {
        auto s = openLoaded();
        // The delay keeps the save in flight long enough to check the saving state and the
        // disabled button.
        fake->on("POST", "/api/schema", FakeBackend::Reply{200, R"({"status":"ok"})"}.withDelay(200ms));
        // Keys are normalised. A blank description drops notes, and a blank key drops the orphan
        // row. A duplicate vendor_name keeps its first position but takes the later description.
        typeRows(s.get(), {{"Vendor Name", "  Merchant name "},
                           {"total_amount", "Total"},
                           {"notes", "   "},
                           {"", "orphan description"},
                           {"vendor_name", "Merchant, later text"}});
        // A blank monitored path is sent as ./Incoming. The folder template is trimmed.
        child<QLineEdit>(s.get(), "incoming_dir_field")->setText("   ");
        child<QLineEdit>(s.get(), "folder_structure_field")->setText("  ./Organized_Archives/{vendor_name}/ ");
        auto* save = child<QPushButton>(s.get(), "save_schema_button");
        // The double ampersand is a literal ampersand in a button label, not a mnemonic.
        QCOMPARE(save->text(), QString("Save && Apply Rules"));
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(s->isSaving());
        QVERIFY(!save->isEnabled());
        // While saving, another save call sends nothing, so only one POST is recorded.
        s->_saveSchema(); // a second press while saving sends nothing
        QTRY_VERIFY(!s->isSaving());
        QVERIFY(save->isEnabled());

        const auto posts = fake->requestsTo("POST", "/api/schema");
        QCOMPARE(posts.size(), size_t(1));
        // Field order follows the editor. confidence_score with the standard text is added last
        // even though typeRows removed that row.
        const std::string expected =
            "{\"industry\":\"Legal Operations\",\"incoming_dir\":\"./Incoming\",\"fields_to_extract\":"
            "{\"vendor_name\":\"Merchant, later text\",\"total_amount\":\"Total\",\"confidence_score\":\"" +
            kConfidence + "\"},\"folder_structure\":\"./Organized_Archives/{vendor_name}/\"}";
        QCOMPARE(posts[0].body, expected);
        QCOMPARE(posts[0].header("Content-Type"), std::string("application/json"));
        QCOMPARE(posts[0].header("X-Vellumar-Token"), std::string("tok-9"));
        const auto notice = currentNotice(s.get());
        QVERIFY(notice);
        QCOMPARE(notice->text, QString("Configuration saved and reloaded"));
        QCOMPARE(notice->colour, DesignTokens::success);
        // The editor is not reloaded: the dropped rows are still there.
        QCOMPARE(s->fieldRowCount(), 5);
    }

    void validationStopsBeforeSending_data() {
        QTest::addColumn<QString>("folders");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("notice");
        // A blank template is refused even though the row is complete.
        QTest::newRow("blank template") << "   "
                                        << "a"
                                        << "b"
                                        << "Folder structure cannot be empty";
        // A row whose description is only whitespace does not count as a defined field.
        QTest::newRow("no complete row") << "./A/"
                                         << "key_only"
                                         << " "
                                         << "Must have at least one field to extract defined";
    }
    // Validation fails in the click itself. The screen never enters the saving state, shows an
    // error-coloured notice and sends no POST.
    void validationStopsBeforeSending() {
        QFETCH(QString, folders);
        QFETCH(QString, key);
        QFETCH(QString, description);
        QFETCH(QString, notice);
        auto s = openLoaded();
        typeRows(s.get(), {{key, description}});
        child<QLineEdit>(s.get(), "folder_structure_field")->setText(folders);
        QTest::mouseClick(child<QPushButton>(s.get(), "save_schema_button"), Qt::LeftButton);
        QVERIFY(!s->isSaving());
        QCOMPARE(noticeText(s.get()), notice);
        QCOMPARE(currentNotice(s.get())->colour, DesignTokens::error);
        QVERIFY(fake->requestsTo("POST", "/api/schema").empty());
    }

    void saveFailuresKeepTheEdits_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("notice");
        // The detail text from a JSON error body is shown after the fixed prefix.
        QTest::newRow("refused with detail")
            << 422 << "{\"detail\":\"The folder structure uses {nope}, which is not one of the fields to extract.\"}"
            << "Error saving schema: The folder structure uses {nope}, which is not one of the fields to extract.";
        // A body that is not JSON, or that has no detail, gives the generic message.
        QTest::newRow("refused without detail") << 500 << "oops"
                                                << "Error saving schema: Failed to save schema";
        // A 201 is also reported as a failure, so success takes more than any 2xx status.
        QTest::newRow("created is not saved") << 201 << "{}"
                                              << "Error saving schema: Failed to save schema";
    }
    void saveFailuresKeepTheEdits() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, notice);
        auto s = openLoaded();
        fake->on("POST", "/api/schema", {status, body.toStdString()});
        // The screen sends a template naming a field it does not have. Only the scripted reply
        // decides the outcome.
        child<QLineEdit>(s.get(), "folder_structure_field")->setText("./Organized_Archives/{nope}/");
        const auto rows = s->fieldTexts();
        QTest::mouseClick(child<QPushButton>(s.get(), "save_schema_button"), Qt::LeftButton);
        QTRY_VERIFY(!s->isSaving());
        QCOMPARE(noticeText(s.get()), notice);
        QCOMPARE(currentNotice(s.get())->colour, DesignTokens::error);
        // A failed save leaves the rows and the template as typed and enables Save again.
        QCOMPARE(s->fieldTexts(), rows);
        QCOMPARE(child<QLineEdit>(s.get(), "folder_structure_field")->text(), QString("./Organized_Archives/{nope}/"));
        QVERIFY(child<QPushButton>(s.get(), "save_schema_button")->isEnabled());
    }

    void saveWithoutBackendShowsTheTransportFailure() {
        auto s = openLoaded();
        // Stopping the backend after the load makes the save fail at the connection, not with an
        // HTTP status.
        fake->stop();
        s->_saveSchema();
        QTRY_VERIFY(!s->isSaving());
        QVERIFY2(noticeText(s.get()).startsWith("Error saving schema: "), qPrintable(noticeText(s.get())));
        // The transport error keeps the usual prefix, and no raw exception text reaches the
        // notice.
        QVERIFY(!noticeText(s.get()).contains("Exception: "));
    }

    void exportCopiesTheEditorAsTyped() {
        auto s = openLoaded();
        // Export trims keys but does not normalise them, so the first and last rows collide. The
        // later description wins and the first position is kept. A row with a blank key is
        // skipped, but an empty description is kept.
        typeRows(s.get(), {{" Vendor Name ", " Merchant "}, {"", "skipped"}, {"notes", ""}, {"Vendor Name", "Later"}});
        // The monitored path is copied untrimmed, and an empty template is allowed, because export
        // runs none of save's checks.
        child<QLineEdit>(s.get(), "incoming_dir_field")->setText(" ./In box ");
        child<QLineEdit>(s.get(), "folder_structure_field")->setText("");
        const size_t before = fake->requests().size();
        QTest::mouseClick(child<QPushButton>(s.get(), "export_schema_button"), Qt::LeftButton);
        // Unlike save, export adds no confidence_score entry.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QString(R"({"industry":"Legal Operations","incoming_dir":" ./In box ","fields_to_extract":)"
                         R"({"Vendor Name":"Later","notes":""},"folder_structure":""})"));
        QCOMPARE(noticeText(s.get()), QString("Schema JSON copied to clipboard"));
        QCOMPARE(currentNotice(s.get())->colour, DesignTokens::success);
        // Exporting only writes to the clipboard, so no request is sent.
        QCOMPARE(fake->requests().size(), before);
    }

    // --- Lifetime ---

    void destroyedWhileRequestsAreInFlight() {
        fake->on("GET", "/api/schema", FakeBackend::Reply{200, kSchema}.withDelay(150ms));
        fake->on("GET", "/api/schema/presets", FakeBackend::Reply{200, kPresetsEmpty}.withDelay(150ms));
        QSignalSpy finished(&ApiClient::network(), &QNetworkAccessManager::finished);
        // Destroyed at once while its delayed load replies are still pending.
        auto s = std::make_unique<SchemaBuilderScreen>();
        s.reset();
        // openLoaded rescripts both GETs without delay, so this screen loads straight away.
        auto saving = openLoaded();
        fake->on("POST", "/api/schema", FakeBackend::Reply{200, "{}"}.withDelay(150ms));
        saving->_saveSchema();
        QVERIFY(saving->isSaving());
        // Destroyed while the delayed POST is still in flight.
        saving.reset();
        // All six answers (schema and presets for each screen, the loaded screen's learned
        // senders, and the save) arrive with nobody left to take them.
        QTRY_COMPARE(fake->requestsTo("POST", "/api/schema").size(), size_t(1));
        // The test passes if all six replies finish without touching either destroyed screen.
        QTRY_COMPARE(finished.count(), 6);
    }
    // --- Learned senders ---

    void learnedSendersAreListedAndForgottenAfterAConfirmation() {
        // The first sender has a type, a count and a time stamp. The second has an empty type and
        // an empty stamp.
        const std::string two =
            R"({"senders":[{"id":7,"name":"Hillside Hardware","document_type":"Receipt","documents":3,)"
            R"("last_used":"2024-05-01 10:00:00"},{"id":9,"name":"Corner Bakery","document_type":"","documents":1,)"
            R"("last_used":""}]})";
        fake->on("GET", "/api/senders", {200, two});
        // A regular expression route that answers DELETE for any numeric sender id.
        fake->on("DELETE", "/api/senders/[0-9]+", {200, R"({"status":"deleted"})"});
        fake->on("DELETE", "/api/senders", {200, R"({"status":"deleted","count":2})"});
        auto s = openLoaded();
        LearnedSendersCard* card = s->learnedSenders();
        // Senders load separately after the schema, so the test waits for both rows.
        QTRY_COMPARE(card->findChildren<QLabel*>(QStringLiteral("learned_sender_name")).size(), qsizetype(2));
        QStringList names, details;
        for (auto* l : card->findChildren<QLabel*>(QStringLiteral("learned_sender_name"))) names << l->text();
        for (auto* l : card->findChildren<QLabel*>(QStringLiteral("learned_sender_detail"))) details << l->text();
        QCOMPARE(names, (QStringList{"Hillside Hardware", "Corner Bakery"}));
        // Empty parts are left out of the detail line: the second sender shows only its count, in
        // the singular.
        QCOMPARE(details, (QStringList{QString::fromUtf8("Receipt \u00b7 3 documents \u00b7 last used 1 May 2024"),
                                       "1 document"}));

        // Declined: nothing is sent. Confirmed: that one sender goes, with the token, and
        // the list is read again.
        QStringList asked;
        // Each dialog is answered with this value. Rejected first, then switched to Accepted
        // below.
        int answer = QDialog::Rejected;
        DialogSeam::setDialogHandler([&](QDialog* d) {
            asked << d->findChild<QLabel*>(QStringLiteral("forget_sender_dialog_text"))->text();
            return answer;
        });
        auto forgetButtons = [&] { return card->findChildren<QPushButton*>(QStringLiteral("forget_sender_button")); };
        QTest::mouseClick(forgetButtons().front(), Qt::LeftButton);
        QCOMPARE(asked.size(), qsizetype(1));
        QVERIFY(asked.front().contains("Hillside Hardware"));
        // Declining the confirmation sends no DELETE.
        QVERIFY(fake->requestsTo("DELETE", "/api/senders/7").empty());

        // Scripted before confirming, so the re-read after the delete returns only the remaining
        // sender.
        fake->on("GET", "/api/senders", {200, R"({"senders":[{"id":9,"name":"Corner Bakery","documents":1}]})"});
        answer = QDialog::Accepted;
        QTest::mouseClick(forgetButtons().front(), Qt::LeftButton);
        QTRY_COMPARE(fake->requestsTo("DELETE", "/api/senders/7").size(), size_t(1));
        QCOMPARE(
            QString::fromStdString(fake->requestsTo("DELETE", "/api/senders/7").front().header("X-Vellumar-Token")),
            QStringLiteral("tok-9"));
        // The list is fetched again after the delete and shrinks to one sender with one forget
        // button.
        QTRY_COMPARE(card->senders().size(), qsizetype(1));
        QTRY_COMPARE(forgetButtons().size(), qsizetype(1));

        fake->on("GET", "/api/senders", {200, R"({"senders":[]})"});
        // Forget All sends one DELETE to the collection route.
        QTest::mouseClick(child<QPushButton>(card, "forget_all_senders_button"), Qt::LeftButton);
        QTRY_COMPARE(fake->requestsTo("DELETE", "/api/senders").size(), size_t(1));
        QTRY_VERIFY(card->senders().isEmpty());
        // An empty list shows the empty-state status and disables Forget All.
        QVERIFY(child<QLabel>(card, "learned_senders_status")->text().startsWith("Nothing learned yet"));
        QVERIFY(!child<QPushButton>(card, "forget_all_senders_button")->isEnabled());
    }

    void learnedSenderLastUsed_data() {
        QTest::addColumn<QString>("stamp");
        QTest::addColumn<QString>("shown");
        // A stamp on the same calendar day as the reference time shows today plus hours and
        // minutes. Seconds are dropped.
        QTest::newRow("today") << "2024-05-01 08:05:59"
                               << "last used today, 08:05";
        // The previous calendar day shows yesterday plus the time, even when it is only hours
        // before.
        QTest::newRow("yesterday") << "2024-04-30 23:10:00"
                                   << "last used yesterday, 23:10";
        // Anything older shows day, short month and year, with no time.
        QTest::newRow("earlier") << "2023-12-31 23:59:59"
                                 << "last used 31 Dec 2023";
        // A stamp that does not parse is shown as given.
        QTest::newRow("not a time stamp") << "soon"
                                          << "last used soon";
    }
    // The reference time is passed in, so the result does not depend on the clock.
    void learnedSenderLastUsed() {
        QFETCH(QString, stamp);
        QFETCH(QString, shown);
        LearnedSendersCard::Sender sender;
        // With two documents the count is plural. The type is left empty, so the line starts with
        // the count.
        sender.documents = 2;
        sender.lastUsed = stamp;
        const QDateTime now =
            QDateTime::fromString(QStringLiteral("2024-05-01 10:00:00"), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QCOMPARE(LearnedSendersCard::detailLine(sender, now), QString::fromUtf8("2 documents \u00b7 ") + shown);
    }

    void learnedSendersLoadFailureIsShown() {
        // Only the senders request fails here. The schema load in openLoaded still succeeds.
        fake->on("GET", "/api/senders", {500, R"({"detail":"database is locked"})"});
        auto s = openLoaded();
        // The card keeps its own load error, separate from the screen's.
        QTRY_VERIFY(s->learnedSenders()->loadError().has_value());
        // The status line shows a fixed prefix followed by the detail from the error body.
        QCOMPARE(child<QLabel>(s->learnedSenders(), "learned_senders_status")->text(),
                 QStringLiteral("Could not load learned senders: database is locked"));
    }
};

// Creates the application object and runs every private slot as a test, calling init before each
// one and cleanup after it.
QTEST_MAIN(TestSchemaBuilder)
#include "tst_schema_builder.moc"
