// The AI Assistant workspace against a scripted backend: the models line, the suggested
// queries, the conversation with its history, errors, citations and the copy action.
#include "app_test_env.h"
#include "fake_backend.h"

#include "screens/assistant/assistant_screen.h"
#include "services/api_client.h"
#include "theme/design_tokens.h"
#include "utils/constants.h"
#include "widgets/chat_views.h"
#include "widgets/citation_details_dialog.h"
#include "widgets/citation_page_dialog.h"
#include "widgets/pdf_page_view.h"
#include "pdf_fixtures.h"
#include "widgets/dialog_seam.h"
#include "widgets/notices.h"
#include "widgets/ui_kit.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QToolButton>
#include <QtTest>

#include <memory>

using nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// Builds a chat reply in the shape the screen reads: the answer text plus a citations array, empty
// unless given. ordered_json keeps keys in insertion order in the dumped string.
std::string answerBody(const std::string& answer, ordered_json citations = ordered_json::array()) {
    return ordered_json{{"answer", answer}, {"citations", std::move(citations)}}.dump();
}

// ordered_json keeps the metadata keys in the order written. The details dialog test relies on
// this to check that labels appear in the backend's order.
const ordered_json kInvoiceCitation = ordered_json::parse(R"({
    "name": "a.pdf", "pages": [3, 5], "path": "/archive/Invoices/a.pdf",
    "metadata": {"invoice_total": "1,250.00", "property_address": "12 Elm St", "confidence_score": 91}})");
// No name, no pages, and a file that is gone from disk since it was filed.
const ordered_json kDeletedCitation = ordered_json::parse(R"({
    "pages": [], "path": "/archive/gone/removed.pdf", "metadata": null})");

// Chip texts come back in child order, which is the order the screen created them in.
QStringList chipTexts(QWidget* root) {
    QStringList texts;
    for (auto* chip : root->findChildren<ChipButton*>(QStringLiteral("citation_chip"))) texts << chip->text();
    return texts;
}

} // namespace

class TestAssistantScreen final : public QObject {
    Q_OBJECT

    AppTestEnv app;
    // Provided by app.start() in init; a fresh backend with no scripts or recorded requests for
    // each test.
    FakeBackend* fake = nullptr;

    // Scripts the two start-up requests every screen sends, for tests that only care about the
    // chat part.
    void scriptIdle() {
        fake->on("GET", "/api/models",
                 FakeBackend::Reply{
                     200, R"({"ollama_online":true,"active_model":"llama3.2:3b","embedding_engine":"SQLite FTS5"})"});
        fake->on("GET", "/api/schema", FakeBackend::Reply{200, R"({"industry":""})"});
    }

    // A change in the status line is the sign that start-up is settled. qFatal aborts the run
    // instead of returning a half-started screen, because QVERIFY can only be used in a function
    // returning void.
    std::unique_ptr<AssistantScreen> makeScreen() {
        auto s = std::make_unique<AssistantScreen>();
        s->resize(900, 700);
        s->show();
        // Both start-up requests answered: the status line has left its first text.
        const bool started = QTest::qWaitFor(
            [&] { return s->modelStatus() != QStringLiteral("Detecting local Ollama models..."); }, 5000);
        if (!started) qFatal("the models line never changed");
        return s;
    }

    // Sends `query` and waits until the screen has dealt with the answer.
    void ask(AssistantScreen* s, const QString& query) {
        // _sendMessage bypasses the input field. QTRY_VERIFY keeps processing events until loading
        // ends, whether an answer, an error or a fallback arrived.
        s->_sendMessage(query);
        QTRY_VERIFY(!s->isLoading());
    }

private Q_SLOTS:
    void init() {
        // The token is global and is checked in request headers, so it is set again for every
        // test.
        fake = app.start();
        AppConstants::apiToken = QStringLiteral("tok");
    }
    // Stopping the backend after each test keeps scripted replies and recorded requests from
    // reaching the next one.
    void cleanup() { app.stop(); }

    void promptsForIndustry_data() {
        QTest::addColumn<QString>("industry");
        QTest::addColumn<QString>("first");
        // Industry names are matched regardless of case and as part of a longer name, so "FINANCE"
        // and "Healthcare Accounting" both land on the finance prompts.
        QTest::newRow("legal") << "Legal Services"
                               << "Summarize key obligations across indexed contracts and NDAs.";
        QTest::newRow("finance") << "FINANCE"
                                 << "What is the total monetary amount across all invoices and receipts?";
        // "account" is tested before "health".
        QTest::newRow("healthcare accounting") << "Healthcare Accounting"
                                               << "What is the total monetary amount across all invoices and receipts?";
        QTest::newRow("health") << "Healthcare"
                                << "List indexed clinical referrals and lab reports by department.";
        QTest::newRow("real estate") << "Real Estate"
                                     << "What is the total amount billed across all invoices?";
    }
    void promptsForIndustry() {
        QFETCH(QString, industry);
        QFETCH(QString, first);
        const QStringList prompts = AssistantScreen::_promptsForIndustry(industry);
        // Every industry yields exactly four prompts; only the first identifies which set was
        // chosen.
        QCOMPARE(prompts.size(), 4);
        QCOMPARE(prompts.first(), first);
    }

    void citationTexts() {
        // The label is the name followed by the pages joined with ", ", so [3, 5] gives "a.pdf (p.
        // 3, 5)". Without name and pages the fallback argument is used unchanged.
        QCOMPARE(AssistantChat::citationLabel(kInvoiceCitation, "Document"), QString("a.pdf (p. 3, 5)"));
        QCOMPARE(AssistantChat::citationLabel(kDeletedCitation, "Document"), QString("Document"));
        ordered_json textPages = ordered_json::parse(R"({"name":"b.pdf","pages":["iv", 2]})");
        // Page entries may be strings or numbers; both are printed as they stand.
        QCOMPARE(AssistantChat::citationLabel(textPages, "Doc"), QString("b.pdf (p. iv, 2)"));

        ChatMessage answer{QStringLiteral("Total is 1,250.00."), false,
                           ordered_json::array({kInvoiceCitation, kDeletedCitation})};
        // Each source line is the name and the path. For a citation with no name, the copy writes
        // "Doc", not the "Document" fallback the chip label uses.
        QCOMPARE(AssistantChat::copyText(answer),
                 QString("Vellumar AI Answer:\nTotal is 1,250.00.\n\nSources:\n- a.pdf (/archive/Invoices/a.pdf)\n"
                         "- Doc (/archive/gone/removed.pdf)"));
        // "Sources:" is written also without citations, with no line after it.
        QCOMPARE(AssistantChat::copyText({QStringLiteral("No."), false, ordered_json::array()}),
                 QString("Vellumar AI Answer:\nNo.\n\nSources:\n"));
    }

    void modelStatus_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("online");
        // The status line joins model and engine with a bullet. Rows whose body has no
        // embedding_engine still end in the same engine name, so the screen supplies a default.
        QTest::newRow("model and engine")
            << 200 << R"({"ollama_online":true,"active_model":"llama3.2:3b","embedding_engine":"SQLite FTS5"})"
            << "Local Model: llama3.2:3b • SQLite FTS5" << true;
        // A null active_model is reported as no chat model installed, and online stays true.
        QTest::newRow("no chat model") << 200 << R"({"ollama_online":true,"active_model":null})"
                                       << "Local Model: No chat model installed • SQLite FTS5" << true;
        QTest::newRow("offline") << 200
                                 << R"({"ollama_online":false,"active_model":"x","embedding_engine":"SQLite FTS5"})"
                                 << "Local Ollama Offline • SQLite FTS5" << false;
        // Only the value true counts as online.
        QTest::newRow("online as text") << 200 << R"({"ollama_online":"true"})"
                                        << "Local Ollama Offline • SQLite FTS5" << false;
        // A non-200 reply leaves the screen's starting state untouched: the first text, with
        // online still true.
        QTest::newRow("server error keeps the line") << 500 << R"({"detail":"boom"})"
                                                     << "Detecting local Ollama models..." << true;
        // A 200 whose body is not a JSON object, whether HTML or an array, is handled like an
        // unreachable engine.
        QTest::newRow("not json") << 200 << "<html>"
                                  << "Local Engine Offline" << false;
        QTest::newRow("json but no object") << 200 << "[true]"
                                            << "Local Engine Offline" << false;
    }
    void modelStatus() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, line);
        QFETCH(bool, online);
        fake->on("GET", "/api/models", FakeBackend::Reply{status, body.toStdString()});
        fake->on("GET", "/api/schema", FakeBackend::Reply{500, "{}"});
        // The spy counts replies on the shared network manager. Two means both the models and the
        // schema requests are finished, so the checks below do not race the second reply.
        QSignalSpy finished(&ApiClient::network(), &QNetworkAccessManager::finished);
        AssistantScreen s;
        QTRY_COMPARE(finished.count(), 2);
        QTRY_COMPARE(s.modelStatus(), line);
        QCOMPARE(s.ollamaOnline(), online);
        // The dot follows the online flag: the success colour when online, the warning colour
        // otherwise.
        auto* dot = s.findChild<ColorDot*>("model_status_dot");
        QCOMPARE(dot->color(), online ? DesignTokens::success : DesignTokens::warning);
        QCOMPARE(s.findChild<ThemedText*>("model_status")->text(), line);
        // The token from AppConstants travels as a header on the start-up requests.
        QCOMPARE(fake->requestsTo("GET", "/api/models").front().header("X-Vellumar-Token"), std::string("tok"));
        // The schema failed: the default queries stay.
        QCOMPARE(s.suggestedQueries(), AssistantScreen::kDefaultQueries);
    }

    void engineUnreachable() {
        // With the backend down, the connection itself fails and the screen shows the same offline
        // text as for a non-object reply.
        fake->stop();
        AssistantScreen s;
        QTRY_COMPARE(s.modelStatus(), QString("Local Engine Offline"));
        QVERIFY(!s.ollamaOnline());
    }

    // A schema answer of 200 that is no JSON object fails the step; the queries stay.
    void schemaThatIsNoObject() {
        fake->on("GET", "/api/models", FakeBackend::Reply{200, R"({"ollama_online":true})"});
        fake->on("GET", "/api/schema", FakeBackend::Reply{200, R"(["Legal"])"});
        QSignalSpy finished(&ApiClient::network(), &QNetworkAccessManager::finished);
        AssistantScreen s;
        QTRY_COMPARE(finished.count(), 2);
        // The models reply alone would give a "Local Model" line. The offline text here shows the
        // non-object schema reply is handled as an engine failure.
        QTRY_COMPARE(s.modelStatus(), QString("Local Engine Offline"));
        QCOMPARE(s.suggestedQueries(), AssistantScreen::kDefaultQueries);
    }

    void suggestionsFollowIndustryAndBackendReady() {
        fake->on("GET", "/api/models", FakeBackend::Reply{200, R"({"ollama_online":true})"});
        fake->on("GET", "/api/schema", FakeBackend::Reply{200, R"({"industry":""})"});
        auto s = makeScreen();
        // The models line is awaited first so the schema reply has been applied before the queries
        // are compared.
        QTRY_VERIFY(s->modelStatus().startsWith("Local Model"));
        QCOMPARE(s->suggestedQueries(), AssistantScreen::kDefaultQueries); // an empty industry keeps them

        fake->on("GET", "/api/schema", FakeBackend::Reply{200, R"({"industry":"Legal"})"});
        // The new schema reply is scripted before the ready notification, so the fetch it triggers
        // sees "Legal".
        AppConstants::notifyBackendReady();
        // The expected list is built from lowercase "legal", which matches only because industry
        // matching ignores case.
        QTRY_COMPARE(s->suggestedQueries(), AssistantScreen::_promptsForIndustry("legal"));
        QStringList shown;
        for (auto* chip : s->findChildren<ChipButton*>("suggested_query")) shown << chip->text();
        QCOMPARE(shown, s->suggestedQueries());

        // Clicking a suggestion asks it at once.
        fake->on("POST", "/api/chat", FakeBackend::Reply{200, answerBody("Two NDAs.")});
        // Clicking the first chip sends its text as the question; two messages means the question
        // and its answer.
        s->findChildren<ChipButton*>("suggested_query").first()->click();
        QTRY_COMPARE(s->messages().size(), 2);
        QCOMPARE(s->messages().first().text, s->suggestedQueries().first());
    }

    void conversationSendsRecentHistory() {
        scriptIdle();
        int n = 0;
        // Each call returns a numbered answer a1, a2 and so on, so the history entries can be told
        // apart.
        fake->on("POST", "/api/chat", [&n](const FakeBackend::Request&) {
            return FakeBackend::Reply{200, answerBody("a" + std::to_string(++n))};
        });
        auto s = makeScreen();
        for (const char* q : {"q1", "q2", "q3", "q4"}) ask(s.get(), QString::fromLatin1(q));
        QCOMPARE(s->messages().size(), 8);
        // The fifth question carries surrounding spaces to check that the query is sent as typed.
        ask(s.get(), "  q5  ");

        const auto requests = fake->requestsTo("POST", "/api/chat");
        QCOMPARE(requests.size(), size_t(5));
        QCOMPARE(requests.front().header("X-Vellumar-Token"), std::string("tok"));
        QCOMPARE(requests.front().header("Content-Type"), std::string("application/json"));
        // The first request has nothing before it, so its history is an empty array, not a missing
        // key.
        QCOMPARE(ordered_json::parse(requests.front().body)["history"], ordered_json::array());
        const ordered_json last = ordered_json::parse(requests.back().body);
        QCOMPARE(last["query"], ordered_json("  q5  ")); // as typed, not trimmed
        const ordered_json expected = ordered_json::parse(R"([
            {"role":"user","content":"q2"},{"role":"assistant","content":"a2"},
            {"role":"user","content":"q3"},{"role":"assistant","content":"a3"},
            {"role":"user","content":"q4"},{"role":"assistant","content":"a4"}])");
        // For q5 the history holds the six most recent messages, q2 through a4. q1 and a1 are
        // dropped, and the question being sent is not part of it.
        QCOMPARE(last["history"], expected);
        QCOMPARE(s->messages().size(), 10);
        // The list shows one bubble per message; index 8 is q5 and index 9 its answer.
        QCOMPARE(s->conversationList()->count(), 10);
        QVERIFY(s->conversationList()->bubble(8)->message().isUser);
        QCOMPARE(s->conversationList()->bubble(9)->message().text, QString("a5"));
    }

    void blankQuestionSendsNothing() {
        scriptIdle();
        auto s = makeScreen();
        // Whitespace only. Both the Return key and the send button are tried, and neither may
        // send.
        s->inputBar()->field()->setText("   \t ");
        QTest::keyClick(s->inputBar()->field(), Qt::Key_Return);
        s->inputBar()->sendButton()->click();
        // Gives any queued send a chance to run before asserting that none happened.
        QCoreApplication::processEvents();
        QVERIFY(s->messages().isEmpty());
        QVERIFY(fake->requestsTo("POST", "/api/chat").empty());
        // With no message, the empty state with its suggestions stays on screen.
        QVERIFY(s->findChild<QWidget*>("assistant_empty_state")->isVisible());
    }

    void failures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("banner"); // empty: no banner
        QTest::addColumn<QString>("answer"); // empty: no answer bubble
        // A non-2xx status gives a banner naming the status and no answer bubble; the backend's
        // detail text is not shown.
        QTest::newRow("server error") << 500 << QByteArray(R"({"detail":"model crashed"})")
                                      << "Server error (500). Please make sure Ollama and backend are online."
                                      << "";
        // A refused token is not cured by starting Ollama: the app's own 401 message.
        QTest::newRow("token refused") << 401 << QByteArray(R"({"detail":"bad token"})")
                                       << ApiClient::authFailedMessage() << "";
        // Only 200 counts as success: a 201 carrying a valid answer body still produces the server
        // error banner.
        QTest::newRow("created is no success") << 201 << QByteArray(answerBody("x").c_str())
                                               << "Server error (201). Please make sure Ollama and backend are online."
                                               << "";
        // The lone 0xE9 byte makes the body invalid UTF-8. The parse failure is reported with the
        // connection-failure prefix plus the JSON reason.
        QTest::newRow("invalid utf-8")
            << 200 << QByteArray("{\"answer\":\"caf\xe9\"}")
            << "Failed to connect to the local AI engine: The backend's answer is not valid JSON."
            << "";
        // JSON that parses but has no answer field yields a fallback answer bubble rather than a
        // banner.
        QTest::newRow("schema-less json is no answer") << 200 << QByteArray("[1, 2]") << ""
                                                       << "I couldn't process your request.";
        QTest::newRow("no answer") << 200 << QByteArray(R"({"citations":null})") << ""
                                   << "I couldn't process your request.";
    }
    void failures() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, banner);
        QFETCH(QString, answer);
        scriptIdle();
        fake->on("POST", "/api/chat", FakeBackend::Reply{status, body.toStdString()});
        auto s = makeScreen();
        ask(s.get(), "What is due?");
        auto* bannerWidget = s->findChild<QWidget*>("assistant_error_banner");
        QCOMPARE(bannerWidget->isVisible(), !banner.isEmpty());
        if (!banner.isEmpty()) {
            QCOMPARE(s->errorMessage().value_or(QString()), banner);
            QCOMPARE(s->findChild<ThemedText*>("assistant_error_text")->text(), banner);
        }
        // The question stays either way; the field is usable again.
        QCOMPARE(s->messages().first().text, QString("What is due?"));
        // One message when only the question remains, two when a fallback answer was added.
        QCOMPARE(s->messages().size(), answer.isEmpty() ? 1 : 2);
        if (!answer.isEmpty()) {
            QCOMPARE(s->messages().last().text, answer);
            QVERIFY(s->findChildren<ChipButton*>("citation_chip").isEmpty());
        }
        // After any failure the field is enabled again, so the user can retry.
        QVERIFY(s->inputBar()->field()->isEnabled());

        // The next question clears the banner.
        fake->on("POST", "/api/chat", FakeBackend::Reply{200, answerBody("Fine.")});
        // The banner is cleared as soon as the question is sent, before any reply, so the two
        // checks run without waiting. The final wait leaves nothing pending for cleanup.
        s->_sendMessage("Again?");
        QVERIFY(!s->errorMessage());
        QVERIFY(!bannerWidget->isVisible());
        QTRY_VERIFY(!s->isLoading());
    }

    void connectionRefused() {
        scriptIdle();
        auto s = makeScreen();
        QTRY_VERIFY(s->modelStatus().startsWith("Local Model"));
        // The backend stops only after start-up succeeded, so only the chat request fails.
        fake->stop();
        ask(s.get(), "Anyone there?");
        QVERIFY(s->errorMessage().value_or("").startsWith("Failed to connect to the local AI engine: "));
        // The text must carry a reason after the prefix, not just the prefix alone.
        QVERIFY(s->errorMessage()->size() > QString("Failed to connect to the local AI engine: ").size());
        QCOMPARE(s->messages().size(), 1);
    }

    void oneQuestionAtATime() {
        scriptIdle();
        // The delay keeps the first request open long enough to inspect the loading state.
        fake->on("POST", "/api/chat", FakeBackend::Reply{200, answerBody("First answer.")}.withDelay(300ms));
        auto s = makeScreen();
        s->inputBar()->field()->setText("first");
        QTest::keyClick(s->inputBar()->field(), Qt::Key_Return);
        QVERIFY(s->isLoading());
        // On send, the field is emptied and disabled, and the spinner takes the send button's
        // place.
        QCOMPARE(s->inputBar()->field()->text(), QString());
        QVERIFY(!s->inputBar()->field()->isEnabled());
        QVERIFY(s->inputBar()->spinner()->isVisible());
        QVERIFY(!s->inputBar()->sendButton()->isVisible());
        QVERIFY(!s->findChild<QWidget*>("assistant_empty_state")->isVisible()); // the chips are gone

        // A send while loading is dropped: no new message and, as checked below, no second
        // request.
        s->_sendMessage("second, while the first is answered");
        QCOMPARE(s->messages().size(), 1);
        QTRY_VERIFY(!s->isLoading());
        QCOMPARE(fake->requestsTo("POST", "/api/chat").size(), size_t(1));
        QCOMPARE(s->messages().size(), 2);
        QVERIFY(s->inputBar()->sendButton()->isVisible());
        QVERIFY(!s->inputBar()->spinner()->isVisible());
    }

    void answerTextIsNeverMarkup() {
        scriptIdle();
        // Mixes HTML tags, an entity, an image, markdown and a link, none of which may be
        // interpreted.
        const std::string raw =
            "<b>Total</b> <a href=\"file:///etc/passwd\">open</a> &amp; <img src=x> **md** [link](http://x)";
        fake->on("POST", "/api/chat", FakeBackend::Reply{200, answerBody(raw)});
        auto s = makeScreen();
        ask(s.get(), "<i>question</i>");
        const auto views = s->conversationList()->findChildren<ChatTextView*>("message_text");
        QCOMPARE(views.size(), 2);
        // Both the question and the answer must come back character for character as plain text.
        QCOMPARE(views[0]->toPlainText(), QString("<i>question</i>"));
        QCOMPARE(views[1]->toPlainText(), QString::fromStdString(raw));
        // Walks every fragment of every block to confirm that no anchor format was created
        // anywhere in the answer.
        for (QTextBlock b = views[1]->document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it) QVERIFY(!it.fragment().charFormat().isAnchor());
        // Even without anchors, the view must not make links clickable with the mouse.
        QVERIFY(!(views[1]->textInteractionFlags() & Qt::LinksAccessibleByMouse));
    }

    void citationsOpenDetails() {
        scriptIdle();
        fake->on("POST", "/api/chat",
                 FakeBackend::Reply{
                     200, answerBody("Total 1,250.00.", ordered_json::array({kInvoiceCitation, kDeletedCitation}))});
        auto s = makeScreen();
        ask(s.get(), "Total?");
        // Chips follow citation order, and the citation without a name or pages gets the fallback
        // label.
        QCOMPARE(chipTexts(s.get()), QStringList({"a.pdf (p. 3, 5)", "Document"}));
        QVERIFY(s->findChild<QWidget*>("sources_caption"));

        struct Seen {
            QString title, path;
            QStringList labels, values;
        };
        QList<Seen> seen;
        // Each dialog shown through DialogSeam is handed to this handler. It records the widgets'
        // texts and returns Accepted, so no modal loop waits for input.
        DialogSeam::setDialogHandler([&seen](QDialog* d) {
            Seen one;
            one.title = d->findChild<ThemedText*>("citation_title")->text();
            one.path = d->findChild<ChatTextView*>("citation_path")->toPlainText();
            for (auto* l : d->findChildren<ThemedText*>("metadata_label")) one.labels << l->text();
            for (auto* v : d->findChildren<ChatTextView*>("metadata_value")) one.values << v->toPlainText();
            seen.append(one);
            return int(QDialog::Accepted);
        });
        const auto chips = s->findChildren<ChipButton*>("citation_chip");
        chips[0]->click();
        chips[1]->click();
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0].title, QString("a.pdf"));
        QCOMPARE(seen[0].path, QString("/archive/Invoices/a.pdf"));
        // Labels are derived from the metadata keys, with underscores becoming spaces and each
        // word capitalised: invoice_total gives "Invoice Total".
        QCOMPARE(seen[0].labels,
                 QStringList({"Invoice Total", "Property Address", "Confidence Score"})); // backend order
        // Values are shown as text, so the number 91 appears as "91".
        QCOMPARE(seen[0].values, QStringList({"1,250.00", "12 Elm St", "91"}));
        // The file is gone since: the dialog shows what the citation says, nothing fails.
        QCOMPARE(seen[1].title, QString("Document info"));
        // With no name, the title falls back to "Document info", while the path still shows what
        // the citation holds.
        QCOMPARE(seen[1].path, QString("/archive/gone/removed.pdf"));
        QVERIFY(seen[1].labels.isEmpty());
    }

    // A citation of a file on this computer opens its first cited page with the question's
    // words marked; a citation of a file that is not there offers no page.
    void citationOpensItsPageWithTheWordsMarked() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("lease.pdf"));
        // Writes a two-page PDF, one line per page, so "rent" sits only on page 2.
        QVERIFY(writeTextPdf(path.toStdString(), {"Residential lease", "The monthly rent is 1,450 dollars"}));
        auto citation = ordered_json::parse(R"({"name":"lease.pdf","pages":[2],"matched_words":["rent"]})");
        citation["path"] = path.toStdString();

        // A citation whose path is not on this computer gets no open-page button.
        QVERIFY(!CitationDetailsDialog(kInvoiceCitation).findChild<QPushButton*>("citation_open_page_button"));
        QWidget mainWindow;
        mainWindow.resize(1200, 900);
        mainWindow.show();
        CitationDetailsDialog details(citation, &mainWindow);
        auto* open = details.findChild<QPushButton*>("citation_open_page_button");
        QVERIFY(open);
        // The button names the first cited page as listed in the citation, counted from 1.
        QCOMPARE(open->text(), QStringLiteral("Open page 2"));

        int shownPage = -2;
        QList<QRectF> marks;
        QWidget* host = nullptr;
        DialogSeam::setDialogHandler([&](QDialog* d) {
            auto* page = qobject_cast<CitationPageDialog*>(d);
            // Any other dialog is rejected so it cannot block the test.
            if (!page) return int(QDialog::Rejected);
            host = page->parentWidget();
            page->show(); // the page is found once the view has its size
            // Waits up to 10 s for the panel to locate the source page; a timeout returns Rejected
            // and fails the checks below.
            if (!QTest::qWaitFor([&] { return page->panel()->sourcePage() >= 0; }, 10000))
                return int(QDialog::Rejected);
            shownPage = page->panel()->currentPage();
            marks = page->panel()->sourceBoxes();
            return int(QDialog::Accepted);
        });
        open->click();
        QCOMPARE(host, &mainWindow); // sized by the main window, not by the small details dialog
        // Page 2 of the citation is index 1, since the panel counts pages from 0.
        QCOMPARE(shownPage, 1);
        QCOMPARE(marks.size(), 1);
        // "rent" on the second page's only line, well inside the Letter page.
        QVERIFY(marks[0].width() > 5 && marks[0].height() > 5);
        // The box lies within the page, whose height is 792 points.
        QVERIFY(marks[0].top() > 0 && marks[0].bottom() < 792);
    }

    void copyAnswerWithSources() {
        scriptIdle();
        fake->on("POST", "/api/chat",
                 FakeBackend::Reply{200, answerBody("Total 1,250.00.", ordered_json::array({kInvoiceCitation}))});
        auto s = makeScreen();
        ask(s.get(), "Total?");
        // The copy button writes the answer and its sources to the system clipboard.
        s->findChild<QAbstractButton*>("copy_answer_button")->click();
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QString("Vellumar AI Answer:\nTotal 1,250.00.\n\nSources:\n- a.pdf (/archive/Invoices/a.pdf)"));
        const auto notice = currentNotice(s.get());
        QVERIFY(notice);
        QCOMPARE(notice->text, QString("Answer and citations copied to clipboard"));
        // Success is signalled by a notice in the success colour.
        QCOMPARE(notice->colour, DesignTokens::success);
    }

    void longAnswerScrollsToTheEnd() {
        scriptIdle();
        std::string longAnswer;
        while (longAnswer.size() < 10000) longAnswer += "The lease at 12 Elm St renews on 2025-03-01 for 24 months. ";
        longAnswer.resize(10000);
        int n = 0;
        fake->on("POST", "/api/chat", [&](const FakeBackend::Request&) {
            // Every tenth answer is the long one: answers 10, 20 and 30. Answer 10 sits at message
            // index 2 * 10 - 1 = 19.
            return FakeBackend::Reply{200, answerBody(++n % 10 == 0 ? longAnswer : "Short answer.")};
        });
        auto s = makeScreen();
        for (int i = 0; i < 30; ++i) ask(s.get(), QStringLiteral("Question %1").arg(i));
        QCOMPARE(s->messages().size(), 60);
        QCOMPARE(s->messages()[19].text.size(), 10000);
        QScrollBar* bar = s->conversationList()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        // Scrolling is animated, so the end position is checked only after the animation has
        // stopped.
        QTRY_COMPARE(s->conversationList()->scrollAnimation()->state(), QAbstractAnimation::Stopped);
        QCOMPARE(bar->value(), bar->maximum());
    }

    void destroyedWhileAnswerPending() {
        scriptIdle();
        // The delay keeps the reply in flight while the screen is destroyed.
        fake->on("POST", "/api/chat", FakeBackend::Reply{200, answerBody("late")}.withDelay(200ms));
        auto s = makeScreen();
        QSignalSpy finished(&ApiClient::network(), &QNetworkAccessManager::finished);
        s->_sendMessage("question");
        // Waits until the backend has the request, so the reply is certain to arrive after the
        // reset.
        QTRY_COMPARE(fake->requestsTo("POST", "/api/chat").size(), size_t(1));
        s.reset();
        // The answer arrives for a screen that is gone: no crash, no effect.
        QVERIFY(finished.wait(5000));
        QCoreApplication::processEvents();
    }
};

// QTEST_MAIN supplies main and the application object that the widget tests need.
QTEST_MAIN(TestAssistantScreen)
#include "tst_assistant_screen.moc"
