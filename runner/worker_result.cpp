/*
 * Carries a run's counts, virtual time and failure text through a small file and back, adds runs
 * together, and copies one output stream into two. The writer and the reader share one layout, so
 * a change to the order of the four numbers must be made in both.
 */
#include "runner/worker_result.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace corvane::runner {

void WorkerResult::Add(const WorkerResult &later) {
  expectations += later.expectations;
  failures += later.failures;
  virtual_seconds += later.virtual_seconds;
  trace_written = trace_written && later.trace_written;
  report += later.report;
}

// Four numbers on the first line, the report after it as it stands.
bool WriteWorkerResult(const std::string &path, const WorkerResult &result) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // Seventeen significant digits bring a finite double back from text unchanged.
  out.precision(17);
  out << result.expectations << ' ' << result.failures << ' ' << result.virtual_seconds << ' '
      << (result.trace_written ? 1 : 0) << '\n'
      << result.report;
  // Flushing makes errors in the buffered text show here; an earlier failed open also gives false.
  return static_cast<bool>(out.flush());
}

std::optional<WorkerResult> ReadWorkerResult(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  WorkerResult result;
  std::string first;
  if (!std::getline(in, first)) return std::nullopt;
  std::istringstream numbers(first);
  int trace_written = 0;
  if (!(numbers >> result.expectations >> result.failures >> result.virtual_seconds >>
        trace_written)) {
    return std::nullopt;
  }
  result.trace_written = trace_written != 0;
  // These iterators skip no whitespace, so the report keeps its line breaks.
  result.report.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return result;
}

TeeBuffer::int_type TeeBuffer::overflow(int_type c) {
  // With eof there is no character to pass on; not_eof returns a value that means success.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  first_.put(ch);
  second_.put(ch);
  return c;
}

std::streamsize TeeBuffer::xsputn(const char *s, std::streamsize n) {
  first_.write(s, n);
  second_.write(s, n);
  return n;
}

}  // namespace corvane::runner
