// The window on fake devices, offscreen: how long start-up takes until the window is shown,
// and what applying log lines costs as the log grows.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QWindow>

#include <chrono>
#include <string>

#include "tests/support/qt_window_fixture.h"

namespace nec::ui {
namespace {

using test::WindowOnFakes;

using Clock = std::chrono::steady_clock;

// Hands `count` lines to the window the way the capture does, in batches the queue holds,
// letting the event loop apply each batch and repaint.
void ApplyLines(TForm1& form, int count) {
    constexpr int kBatch = 500;
    std::string line = "Адрес: 04 Команда:1A REPEAT";
    for (int done = 0; done < count;) {
        const int n = std::min(kBatch, count - done);
        for (int i = 0; i < n; ++i) {
            form.CaptureSink().AppendLine(line);
        }
        QCoreApplication::processEvents();
        done += n;
    }
}

// Creation (scan, open, the capture thread's start) through to the window being on screen.
void BM_StartUpToShown(benchmark::State& state) {
    for (auto _ : state) {
        WindowOnFakes w({"COM3", "COM1"});
        const auto start = Clock::now();
        TForm1& form = w.Create();
        form.show();
        while (form.windowHandle() == nullptr || !form.windowHandle()->isExposed()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        QCoreApplication::processEvents();  // the first paint
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        benchmark::DoNotOptimize(form.Capturing());
    }
}
BENCHMARK(BM_StartUpToShown)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// 100,000 lines into an empty log.
void BM_Apply100kLogLines(benchmark::State& state) {
    constexpr int kLines = 100'000;
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<WindowOnFakes>();
        TForm1& form = w->CreateShown();
        state.ResumeTiming();
        ApplyLines(form, kLines);
        state.PauseTiming();
        if (form.Memo1->document()->blockCount() != kLines) {
            state.SkipWithError("lines were lost");
        }
        w.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_Apply100kLogLines)->Iterations(3)->Unit(benchmark::kMillisecond);

// 1,000 more lines onto a log that already holds range(0) lines: the cost must not grow with
// the log.
void BM_Append1kOnto(benchmark::State& state) {
    constexpr int kLines = 1000;
    WindowOnFakes w;
    TForm1& form = w.CreateShown();
    ApplyLines(form, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ApplyLines(form, kLines);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_Append1kOnto)
    ->Arg(0)
    ->Arg(100'000)
    ->Arg(300'000)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nec::ui

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
