// The capture thread: waits for every change of the CTS line, times each mark and space in
// whole milliseconds and feeds the decoder.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "decoder/nec_decoder.h"
#include "serial/capture_queue.h"
#include "serial/port.h"

namespace nec::serial {

// L(d): d ticks in whole milliseconds, truncated toward zero to 64 bits, low eight bits kept.
std::uint8_t LengthOf(double ticks, double counterFrequency);

// The thread routine. Runs the start-up (an unusable counter ends it there with its own line),
// then waits, reads the status, times and decodes until stopRequested is seen after a wait,
// or the line fails (then it hands over the lost-signal line naming portName as its last line
// and CaptureEnded, and returns).
// A port that times the periods itself (Port::TimesPeriods) is read period by period instead,
// its microseconds taken as the ticks of a 1 MHz counter, with the same ends.
// s.CaptureForm must be `output`; s.ReportPause is used for the report's pause.
void CaptureThread(CaptureState& s, Port& port, Clock& clock, CaptureOutput& output,
                   const std::atomic<bool>& stopRequested, const std::string& portName);

// One running capture, from Start to Stop: owns the port and the thread.
class CaptureSession {
  public:
    // Starts the thread on a port that is already open and raises its priority.
    CaptureSession(std::unique_ptr<Port> port, std::string portName, CaptureState& s, Clock& clock,
                   CaptureOutput& output);
    // Stops if still running.
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // Ends the pending wait, joins the thread, then closes the port. After it returns nothing
    // more comes from this capture. Idempotent.
    void Stop();

  private:
    std::unique_ptr<Port> port_;
    std::string portName_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> exited_{false};
    std::thread thread_;
};

}  // namespace nec::serial
