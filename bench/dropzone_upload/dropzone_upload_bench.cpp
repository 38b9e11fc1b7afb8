// vellumar_dropzone_upload_bench: drops one large PDF on the Dropzone, the way a user does,
// and waits until the real backend (started here on a free port, ended at the end) has
// extracted it, sampling this process's resident memory every 10 ms all along.
//
//   vellumar_dropzone_upload_bench --backend PATH [--mb 200] [--bytes]
//
// --bytes queues the file with its contents read into memory instead of by path, for
// comparison. Prints name=value figures on its last lines (sizes in MB).
#include "file_drag.h"
#include "screens/dropzone/dropzone_parts.h"
#include "screens/dropzone/dropzone_screen.h"
#include "services/api_client.h"
#include "theme/app_theme.h"
#include "theme/fonts.h"
#include "utils/constants.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// A resident-set figure of /proc/<pid>/status ("VmRSS", "VmHWM") in MB.
double procStatusMb(const QString& pid, const char* field) {
    // The pid is passed as a string, so the same function reads both this process and the backend.
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    // -1 means the status file could not be read, for example after the process has exited.
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // field includes its colon, so the value starts one character past field's length. /proc
        // reports kB, so "VmRSS:   204800 kB" gives 200.0 MB.
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// A one-page text PDF carrying `padBytes` of binary padding in an unreferenced stream,
// written in 1 MB chunks so the writer itself stays small.
bool writeLargePdf(const QString& path, qint64 padBytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    QList<qint64> offsets;
    // Records each object's byte offset before writing it, and numbers objects by that count. The
    // first call therefore becomes object 1, which matches references such as "2 0 R".
    auto object = [&](const QByteArray& body) {
        offsets << f.pos();
        f.write(QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n");
    };
    f.write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
           "/Resources << /Font << /F1 5 0 R >> >> >>");
    const QByteArray text = "BT /F1 14 Tf 72 720 Td (INVOICE from Acme Supplies) Tj 0 -24 Td "
                            "(Invoice date: 2024-03-01) Tj 0 -24 Td (Total amount: $120.50) Tj ET";
    object("<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // The padding object (number 6) is written by hand rather than through object(), so its body
    // can be streamed instead of built in memory. No other object refers to it.
    offsets << f.pos();
    f.write(QByteArray::number(offsets.size()) + " 0 obj\n<< /Length " + QByteArray::number(padBytes) +
            " >>\nstream\n");
    // A single 1 MB buffer is reused for every write. The last write is cut to what remains, e.g.
    // padBytes 1024 writes 1024 bytes once.
    QByteArray chunk(1 << 20, '\0');
    for (int i = 0; i < chunk.size(); ++i) chunk[i] = char((i * 131 + 7) & 0xFF);
    for (qint64 left = padBytes; left > 0; left -= chunk.size())
        if (f.write(chunk.constData(), qMin<qint64>(left, chunk.size())) < 0) return false;
    f.write("\nendstream\nendobj\n");
    // The xref holds the free entry 0 plus one entry per recorded offset, each padded to 10
    // digits. startxref points at this position.
    const qint64 xref = f.pos();
    f.write("xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n");
    for (qint64 off : offsets) f.write(QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n");
    f.write("trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
            QByteArray::number(xref) + "\n%%EOF\n");
    // Takes the result from the file's error state, which also covers writes whose return value
    // was not checked.
    return f.error() == QFile::NoError;
}

// Opens a loopback listener on port 0 and reads the port it got. The probe closes as it leaves
// scope, and the backend is then started on that number.
int freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Runs the event loop until `done` holds or `ms` pass; false on time-out.
bool spinUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QString backendPath;
    qint64 mb = 200;
    bool asBytes = false;
    const QStringList args = app.arguments();
    // Unknown arguments are ignored, and so is a flag that has no value after it.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--backend") && i + 1 < args.size()) backendPath = args[++i];
        else if (args[i] == QLatin1String("--mb") && i + 1 < args.size()) mb = args[++i].toLongLong();
        else if (args[i] == QLatin1String("--bytes")) asBytes = true;
    }
    // A non-numeric or zero --mb becomes 0 here and gets the usage text.
    if (backendPath.isEmpty() || mb <= 0) {
        std::fprintf(stderr, "usage: vellumar_dropzone_upload_bench --backend PATH [--mb 200] [--bytes]\n");
        return 2;
    }
    AppFonts::load();
    DesignTokens::applyMode(ThemeMode::Dark);
    AppTheme::install(ThemeMode::Dark);

    QTemporaryDir tmp;
    const QString small = tmp.filePath(QStringLiteral("warm_up.pdf"));
    const QString large = tmp.filePath(QStringLiteral("large_scan.pdf"));
    if (!writeLargePdf(small, 1024) || !writeLargePdf(large, mb * 1024 * 1024)) {
        std::fprintf(stderr, "cannot write the PDFs in %s\n", qPrintable(tmp.path()));
        return 1;
    }
    // The size includes the PDF structure around the padding, so it is slightly above --mb.
    const double fileMb = QFileInfo(large).size() / (1024.0 * 1024.0);

    // The real backend, on its own port and data folder, gone when this program is.
    const int port = freePort();
    const QString token = QStringLiteral("bench-token");
    QProcess backend;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The same token is set on the client after startup, so both sides use one value.
    env.insert(QStringLiteral("VELLUMAR_API_TOKEN"), token);
    env.insert(QStringLiteral("VELLUMAR_PARENT_PID"), QString::number(QCoreApplication::applicationPid()));
    backend.setProcessEnvironment(env);
    // The backend's stderr passes through to this process, while its stdout is kept for the
    // readiness check below.
    backend.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QDir().mkpath(tmp.filePath(QStringLiteral("data")));
    backend.start(backendPath, {QStringLiteral("--port"), QString::number(port), QStringLiteral("--data-dir"),
                                tmp.filePath(QStringLiteral("data"))});
    QByteArray out;
    // Accumulates stdout across reads, because the startup line may come split. It also stops if
    // the process exits, with a limit of 30 s.
    const bool up = spinUntil(
        [&] {
            out += backend.readAllStandardOutput();
            return out.contains("Application startup complete.") || backend.state() == QProcess::NotRunning;
        },
        30000);
    // Asks the process to terminate, and kills it only if it has not finished within 5 s.
    auto stopBackend = [&] {
        if (backend.state() == QProcess::NotRunning) return;
        backend.terminate();
        if (!backend.waitForFinished(5000)) {
            backend.kill();
            backend.waitForFinished(5000);
        }
    };
    // The wait above also ends when the process exits, so both conditions are checked.
    if (!up || backend.state() == QProcess::NotRunning) {
        std::fprintf(stderr, "the backend did not start\n");
        stopBackend();
        return 1;
    }
    const QString backendPid = QString::number(backend.processId());
    AppConstants::setBaseUrlForTesting(QStringLiteral("http://127.0.0.1:%1").arg(port));
    AppConstants::apiToken = token;

    DropzoneScreen screen;
    screen.resize(1100, 800);
    screen.show();
    auto* box = screen.findChild<DropBox*>(QStringLiteral("dropzone_box"));
    int finished = 0;
    // Counts every finished request on the shared network manager. The warm-up needs one, and the
    // measured drop needs the total to reach two.
    QObject::connect(&ApiClient::network(), &QNetworkAccessManager::finished, &app, [&] { ++finished; });

    // One small file first, so the figures leave out what the first request sets up once.
    dragOnto(box, {QUrl::fromLocalFile(small)});
    if (!spinUntil([&] { return finished >= 1 && !screen.isProcessing(); }, 60000)) {
        std::fprintf(stderr, "the warm-up upload did not finish (requests finished: %d, processing: %d, error: %s)\n",
                     finished, int(screen.isProcessing()), qPrintable(screen.errorMessage().value_or(QString())));
        stopBackend();
        return 1;
    }
    // Clears the warm-up result so the large drop starts from an idle screen.
    screen._cancel();
    QCoreApplication::processEvents();

    const QString self = QString::number(QCoreApplication::applicationPid());
    // The baseline is taken after the warm-up, so the growth reflects only the large upload.
    const double before = procStatusMb(self, "VmRSS:");
    double peak = before;
    QTimer sampler;
    // Samples run only when the event loop turns. A peak inside a long step between turns can be
    // missed, so one more reading is taken after the wait.
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = qMax(peak, procStatusMb(self, "VmRSS:")); });
    sampler.start(10);

    QElapsedTimer clock;
    clock.start();
    // With --bytes, the whole file is read into memory and queued with an empty path. Otherwise a
    // simulated drag carries only the file's URL.
    if (asBytes) {
        QFile f(large);
        f.open(QIODevice::ReadOnly);
        DroppedItem item{QString(), QStringLiteral("large_scan.pdf"), f.readAll()};
        screen._handleDroppedFiles({item});
    } else {
        dragOnto(box, {QUrl::fromLocalFile(large)});
    }
    const bool done = spinUntil([&] { return finished >= 2 && !screen.isProcessing(); }, 15 * 60 * 1000);
    const double seconds = clock.elapsed() / 1000.0;
    sampler.stop();
    peak = qMax(peak, procStatusMb(self, "VmRSS:"));
    // VmHWM is the backend's own high-water mark, so a single read gives its peak. It must be read
    // before stopBackend, since the /proc entry goes away once the process exits.
    const double backendPeak = procStatusMb(backendPid, "VmHWM:");
    // Success needs extracted metadata on the screen, not only the end of the wait.
    const bool extracted = done && screen.extractedMetadata().has_value();
    const QString error = screen.errorMessage().value_or(QString());
    stopBackend();

    if (!extracted) {
        std::fprintf(stderr, "the upload did not end in a review: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("load: one %s PDF dropped on the Dropzone, uploaded to vellumar_backend on 127.0.0.1:%d, "
                "offscreen; resident memory of this process sampled every 10 ms\n",
                asBytes ? "in-memory" : "on-disk", port);
    std::printf("queued_by=%s\n", asBytes ? "bytes" : "path");
    std::printf("file_mb=%.1f\n", fileMb);
    std::printf("upload_and_extract_s=%.2f\n", seconds);
    std::printf("app_rss_before_mb=%.1f\n", before);
    std::printf("app_rss_peak_mb=%.1f\n", peak);
    // Growth is the sampled peak minus the baseline taken after the warm-up.
    std::printf("app_rss_growth_mb=%.1f\n", peak - before);
    std::printf("backend_rss_peak_mb=%.1f\n", backendPeak);
    return 0;
}
