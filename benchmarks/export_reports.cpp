// Workbook and report PDF builders: time and peak heap memory.
//
// buildXlsx writes a 100,000 × 10 table (texts, whole and real numbers, a date column) side by
// side with libxlsxwriter in its constant-memory mode (rows streamed to disk, strings inline, as
// ours) writing the same cells to a file; buildReportPdf lays out a report of 2,000, 10,000 and
// 50,000 rows. Peak memory is the highest heap use above the level before each run, counted by
// the allocation wrappers of support/peak_heap.h for every allocation of the process (Qt,
// libzip, zlib and libxlsxwriter alike).

#include "core/export/xlsx.h"
#include "core/reports/report_pdf.h"
#include "support/peak_heap.h"
#include "support/run.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <vector>
#include <xlsxwriter.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace {

using ovra::bench::PeakHeap;

// --- The table -------------------------------------------------------------------------------

constexpr int kRows = 100000;
constexpr int kColumns = 10;

const char* const kStations[] = {"Abidjan Adjamé", "Bouaké", "Yamoussoukro", "San-Pédro",
                                 "Korhogo",        "Daloa",  "Man",          "Gagnoa"};

const ovra::XlsxSheet& table() {
    static const ovra::XlsxSheet sheet = [] {
        ovra::XlsxSheet s;
        s.name = QStringLiteral("Billets");
        for (const char* h : {"Code", "Vendu le", "Départ", "Arrivée", "Passager", "Prix (F)",
                              "Place", "Bagages (F)", "Agent", "Remplissage (%)"})
            s.header.push_back(QString::fromUtf8(h));
        s.widths = {14, 18, 22, 22, 28};
        s.rows.reserve(kRows);
        // Dates as the exports write them: day and time as text.
        const QDateTime start(QDate(2026, 1, 1), QTime(5, 0));
        for (int i = 0; i < kRows; ++i) {
            s.rows.push_back({
                QStringLiteral("KEL-%1").arg(i, 6, 36, QLatin1Char('0')).toUpper(),
                start.addSecs(qint64(i) * 97).toString(QStringLiteral("dd/MM/yyyy HH:mm")),
                QString::fromUtf8(kStations[i % 8]),
                QString::fromUtf8(kStations[(i / 8) % 8]),
                QStringLiteral("Passager n° %1").arg(i),
                qint64(2500 + (i % 40) * 500),
                qint64(1 + i % 70),
                qint64((i % 5) * 1000),
                QStringLiteral("AG-%1").arg(100 + i % 37),
                (i % 1000) / 10.0 + 0.25,
            });
        }
        return s;
    }();
    return sheet;
}

// The same table as libxlsxwriter takes it (UTF-8 texts made beforehand).
struct PlainTable {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> texts; // empty where the cell is a number
    std::vector<std::vector<double>> numbers;
    std::vector<std::vector<bool>> integer;
};

const PlainTable& plainTable() {
    static const PlainTable plain = [] {
        PlainTable p;
        const ovra::XlsxSheet& s = table();
        for (const ovra::CellValue& h : s.header)
            p.header.push_back(std::get<QString>(h).toStdString());
        for (const auto& row : s.rows) {
            std::vector<std::string> t(kColumns);
            std::vector<double> n(kColumns, 0);
            std::vector<bool> whole(kColumns, false);
            for (int j = 0; j < kColumns; ++j) {
                if (const auto* q = std::get_if<QString>(&row[j]))
                    t[j] = q->toStdString();
                else if (const auto* i = std::get_if<qint64>(&row[j])) {
                    n[j] = static_cast<double>(*i);
                    whole[j] = true;
                } else
                    n[j] = std::get<double>(row[j]);
            }
            p.texts.push_back(std::move(t));
            p.numbers.push_back(std::move(n));
            p.integer.push_back(std::move(whole));
        }
        return p;
    }();
    return plain;
}

QString outputPath(const char* name) {
    return QDir::temp().filePath(QString::fromLatin1(name));
}

// --- Benchmarks ------------------------------------------------------------------------------

void BM_buildXlsx(benchmark::State& state) {
    const std::vector<ovra::XlsxSheet> sheets{table()};
    double peak = 0;
    qsizetype size = 0;
    for (auto _ : state) {
        const PeakHeap heap;
        const QByteArray bytes = ovra::buildXlsx(sheets);
        size = bytes.size();
        peak = heap.mib();
        benchmark::DoNotOptimize(bytes.constData());
    }
    state.counters["peak_MiB"] = peak;
    state.counters["file_MiB"] = static_cast<double>(size) / (1024.0 * 1024.0);
}

// libxlsxwriter in constant-memory mode writing the table to `path`: nanoseconds and peak heap.
struct PeerRun {
    qint64 ns = 0;
    double peakMiB = 0;
    bool ok = false;
};

PeerRun libxlsxwriterOnce(const std::string& path) {
    const PlainTable& t = plainTable();
    PeerRun out;
    QElapsedTimer clock;
    clock.start();
    const PeakHeap heap;
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Billets");
    lxw_format* head = workbook_add_format(wb);
    format_set_bold(head);
    format_set_bg_color(head, 0xF2E6EE);
    lxw_format* whole = workbook_add_format(wb);
    format_set_num_format_index(whole, 3);
    worksheet_freeze_panes(ws, 1, 0);
    const double widths[] = {14, 18, 22, 22, 28};
    for (int j = 0; j < kColumns; ++j)
        worksheet_set_column(ws, static_cast<lxw_col_t>(j), static_cast<lxw_col_t>(j),
                             j < 5 ? widths[j] : 16, nullptr);
    for (int j = 0; j < kColumns; ++j)
        worksheet_write_string(ws, 0, static_cast<lxw_col_t>(j), t.header[j].c_str(), head);
    for (int i = 0; i < kRows; ++i) {
        const auto row = static_cast<lxw_row_t>(i + 1);
        for (int j = 0; j < kColumns; ++j) {
            const auto col = static_cast<lxw_col_t>(j);
            if (!t.texts[i][j].empty())
                worksheet_write_string(ws, row, col, t.texts[i][j].c_str(), nullptr);
            else
                worksheet_write_number(ws, row, col, t.numbers[i][j],
                                       t.integer[i][j] ? whole : nullptr);
        }
    }
    out.ok = workbook_close(wb) == LXW_NO_ERROR;
    out.peakMiB = heap.mib();
    out.ns = clock.nsecsElapsed();
    return out;
}

// Ours to a file, as libxlsxwriter writes one; each iteration also times libxlsxwriter.
void BM_buildXlsxToFile(benchmark::State& state) {
    const std::vector<ovra::XlsxSheet> sheets{table()};
    const QString path = outputPath("ovra-bench.xlsx");
    const std::string peerPath = outputPath("libxlsxwriter-bench.xlsx").toStdString();
    double peak = 0, peerPeak = 0, peerMs = 0, ourMs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const PeakHeap heap;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(ovra::buildXlsx(sheets)) < 0)
            state.SkipWithError("cannot write the workbook");
        f.close();
        peak = heap.mib();
        ourMs += double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        const PeerRun peer = libxlsxwriterOnce(peerPath);
        if (!peer.ok)
            state.SkipWithError("libxlsxwriter failed");
        peerMs += double(peer.ns) / 1e6;
        peerPeak = peer.peakMiB;
    }
    state.counters["peak_MiB"] = peak;
    state.counters["libxlsxwriter_ms"] = peerMs / double(state.iterations());
    state.counters["libxlsxwriter_MiB"] = peerPeak;
    state.counters["x_libxlsxwriter"] = ourMs / peerMs;
    QFile::remove(path);
    std::remove(peerPath.c_str());
}

void BM_libxlsxwriter(benchmark::State& state) {
    const std::string path = outputPath("libxlsxwriter-bench.xlsx").toStdString();
    double peak = 0;
    for (auto _ : state) {
        const PeerRun peer = libxlsxwriterOnce(path);
        if (!peer.ok)
            state.SkipWithError("libxlsxwriter failed");
        peak = peer.peakMiB;
    }
    state.counters["peak_MiB"] = peak;
    state.counters["file_MiB"] =
        static_cast<double>(QFileInfo(QString::fromStdString(path)).size()) / (1024.0 * 1024.0);
    std::remove(path.c_str());
}

ovra::ReportDoc report(int rows) {
    ovra::ReportDoc d;
    d.title = QStringLiteral("Journal des billets");
    d.company = QStringLiteral("OVRA Transports");
    d.station = QStringLiteral("Adjamé");
    d.from = QStringLiteral("2026-01-01");
    d.to = QStringLiteral("2026-01-31");
    d.generatedBy = QStringLiteral("Awa Koné");
    // A fixed instant: the same text every run, so the reports of two builds compare.
    d.generatedAt = QDateTime(QDate(2026, 2, 1), QTime(6, 30), Qt::UTC);
    d.kpis = {{QStringLiteral("Recette"), qint64(12500000), ovra::CellKind::money, std::nullopt,
               std::nullopt},
              {QStringLiteral("Billets"), qint64(rows), ovra::CellKind::integer, std::nullopt,
               std::nullopt}};
    ovra::ReportSection s;
    s.title = QStringLiteral("Billets vendus");
    s.columns = {{QStringLiteral("Code"), ovra::CellKind::text},
                 {QStringLiteral("Vendu le"), ovra::CellKind::datetime},
                 {QStringLiteral("Passager"), ovra::CellKind::text},
                 {QStringLiteral("Destination"), ovra::CellKind::text},
                 {QStringLiteral("Place"), ovra::CellKind::integer},
                 {QStringLiteral("Prix"), ovra::CellKind::money},
                 {QStringLiteral("Agent"), ovra::CellKind::text}};
    for (int i = 0; i < rows; ++i)
        s.rows.push_back(
            {QStringLiteral("KEL-%1").arg(i, 5, 10, QLatin1Char('0')),
             QStringLiteral("2026-01-05T07:05:00Z"), QStringLiteral("Passager n° %1").arg(i),
             QString::fromUtf8(kStations[i % 8]), qint64(1 + i % 70), qint64(2500 + (i % 40) * 500),
             QStringLiteral("AG-%1").arg(100 + i % 37)});
    s.total = ovra::ReportRow{QStringLiteral("Total"), std::monostate{}, std::monostate{},
                              std::monostate{},        std::monostate{}, qint64(rows * 5000)};
    d.sections = {s};
    return d;
}

void BM_buildReportPdf(benchmark::State& state) {
    const ovra::ReportDoc doc = report(static_cast<int>(state.range(0)));
    double peak = 0;
    qsizetype size = 0;
    qsizetype pages = 0;
    qint64 ns = 0;
    // Processor time of the process, all threads, user and system: unlike the wall time, it
    // leaves out what the machine's other load takes.
    double cpuMs = 0, sysMs = 0;
    const auto cpuNow = [](bool systemOnly) {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
        return ms(u.ru_stime) + (systemOnly ? 0 : ms(u.ru_utime));
    };
    for (auto _ : state) {
        // The document as a caller hands it over, copied outside the measure.
        state.PauseTiming();
        ovra::ReportDoc given = doc;
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = cpuNow(false), sysBefore = cpuNow(true);
        const PeakHeap heap;
        const QByteArray bytes = ovra::test::run(ovra::buildReportPdf(std::move(given)), 120000);
        peak = heap.mib();
        ns += clock.nsecsElapsed();
        cpuMs += cpuNow(false) - cpuBefore;
        sysMs += cpuNow(true) - sysBefore;
        size = bytes.size();
        pages = bytes.count("/Type /Page\n");
    }
    state.counters["peak_MiB"] = peak;
    // What the builder holds beyond the file it hands back: flat when pages are written as they
    // are laid out.
    state.counters["beyond_file_MiB"] = peak - static_cast<double>(size) / (1024.0 * 1024.0);
    state.counters["file_KiB"] = static_cast<double>(size) / 1024.0;
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["cpu_ms"] = cpuMs / static_cast<double>(state.iterations());
    state.counters["sys_ms"] = sysMs / static_cast<double>(state.iterations());
    state.counters["ms_per_10k_rows"] = static_cast<double>(ns) / 1e6 /
                                        static_cast<double>(state.iterations()) * 1e4 /
                                        static_cast<double>(state.range(0));
}

BENCHMARK(BM_buildXlsx)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_buildXlsxToFile)->Unit(benchmark::kMillisecond)->MinTime(3)->UseManualTime();
BENCHMARK(BM_libxlsxwriter)->Unit(benchmark::kMillisecond)->MinTime(3);
// The layout runs on a worker thread: wall time is the measure.
BENCHMARK(BM_buildReportPdf)
    ->Arg(2000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc >= 4 && qstrcmp(argv[1], "--save-report") == 0) {
        // The benchmark's report of that many rows, to look at (pdftoppm) or check (qpdf).
        QFile f(QString::fromLocal8Bit(argv[3]));
        const QByteArray pdf =
            ovra::test::run(ovra::buildReportPdf(report(std::atoi(argv[2]))), 120000);
        return f.open(QIODevice::WriteOnly) && f.write(pdf) == pdf.size() ? 0 : 1;
    }
    if (argc >= 3 && qstrcmp(argv[1], "--save") == 0) {
        // The benchmark's workbook, to open in a spreadsheet program or with openpyxl.
        QFile f(QString::fromLocal8Bit(argv[2]));
        return f.open(QIODevice::WriteOnly) && f.write(ovra::buildXlsx({table()})) > 0 ? 0 : 1;
    }
    table();
    plainTable();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
