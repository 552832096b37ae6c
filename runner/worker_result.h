// How one worker's run went, handed to the front in a small file (--result-file), so that the
// front can report every scenario (JUnit) without reading the workers' output.
#ifndef CORVANE_RUNNER_WORKER_RESULT_H
#define CORVANE_RUNNER_WORKER_RESULT_H

#include <optional>
#include <ostream>
#include <streambuf>
#include <string>

namespace corvane::runner {

struct WorkerResult {
  int expectations = 0;
  int failures = 0;
  double virtual_seconds = 0;
  // False when the worker could not write its part of the --vcd trace: the front then keeps
  // the file that was there and says the trace was not written.
  bool trace_written = true;
  std::string report;  // the failure messages as printed, empty when all held

  // Adds a later power-up's run of the same file.
  void Add(const WorkerResult &later);
};

bool WriteWorkerResult(const std::string &path, const WorkerResult &result);
std::optional<WorkerResult> ReadWorkerResult(const std::string &path);

// Writes what it is given to two streams at once: the failure report goes to stderr as it
// happens and into the result.
class TeeBuffer : public std::streambuf {
 public:
  TeeBuffer(std::ostream &first, std::ostream &second) : first_(first), second_(second) {}

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char *s, std::streamsize n) override;

 private:
  std::ostream &first_;
  std::ostream &second_;
};

}  // namespace corvane::runner

#endif
