// The analysis worker: one thread per subject that takes captured frames out
// of the exchange, analyses them with an fx::FrameAnalyser it owns for the
// thread's life (fresh networks, no previous mask) and publishes one result
// per frame. It sleeps on the exchange when there is nothing to do. Started,
// stopped and joined on the GL thread; the worker never touches GL.
#pragma once
#include <thread>

#include "subject/analysis_exchange.h"
#include "subject/analysis_faults.h"
#include "subject/subject_observer.h"

namespace fx {

class AnalysisWorker {
 public:
  explicit AnalysisWorker(AnalysisExchange& exchange) : exchange_(exchange) {}
  AnalysisWorker(const AnalysisWorker&) = delete;
  AnalysisWorker& operator=(const AnalysisWorker&) = delete;
  ~AnalysisWorker() { stop(); }

  // Starts the thread (pinning the module first). observer (may be null) is
  // told of every published result; it is handed over by the thread start
  // and must stay until stop(). The thread first loads the network the
  // first frames are expected to need, firstNetwork. A thread the system
  // refuses is logged once until a start succeeds; the caller tries again
  // later.
  void start(SubjectObserver* observer, SegmentationNetwork firstNetwork = SegmentationNetwork::Wide);
  // Wakes and joins the thread (a busy one publishes its frame first) and
  // leaves the exchange idle. Harmless when no thread runs.
  void stop();
  bool running() const { return thread_.joinable(); }

  // The faults tests inject into this worker and the analyser it runs.
  AnalysisFaults& faults() { return faults_; }
  // Forgets that the once-per-process exception message was logged.
  static void forgetExceptionLogged();

 private:
  void run();

  AnalysisExchange& exchange_;
  std::thread thread_;
  SubjectObserver* observer_ = nullptr;
  SegmentationNetwork firstNetwork_ = SegmentationNetwork::Wide;  // set before the thread starts
  bool threadFailureLogged_ = false;
  AnalysisFaults faults_;
};

}  // namespace fx
