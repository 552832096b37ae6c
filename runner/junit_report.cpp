/*
 * Turns a finished scenario suite into a JUnit XML report and writes it to disk. WriteJUnitReport
 * gathers the host name and a UTC timestamp, has JUnitXml build the whole document in memory, and
 * hands that to the atomic file writer. JUnitXml takes both as arguments and reads neither clock
 * nor host itself, so equal inputs give equal text.
 */
#include "runner/junit_report.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

#include "sim/files/file_io.h"
#include "sim/files/xml_text.h"

namespace corvane::runner {

namespace {

// Element text keeps its line breaks as they are.
std::string EscapedText(const std::string &text) {
  std::string out = sim::XmlEscaped(text);
  // Each five-character reference becomes one line feed, and the search resumes from that spot in
  // the shortened string.
  for (std::size_t at = out.find("&#10;"); at != std::string::npos; at = out.find("&#10;", at)) {
    out.replace(at, 5, "\n");
  }
  return out;
}

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", s);
  return text;
}

// The test case's name: the file's name without its directory and .scn.
std::string CaseName(const std::string &file) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
  // "runs/wait.scn" becomes "wait", while a file called just ".scn" keeps its name, as the size
  // test needs more than four characters.
  std::string name = file.substr(file.rfind('/') + 1);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".scn") == 0)
    name.resize(name.size() - 4);
  return name;
}

}  // namespace

std::string JUnitXml(const ScenarioSuite &suite, const std::string &timestamp,
                     const std::string &hostname) {
  int failures = 0, errors = 0;
  double time = 0;
  for (const ScenarioCase &c : suite.cases) {
    // The comparison adds 0 or 1. Failed expectations and runs that broke off with an error are
    // counted apart, so no case is in both totals.
    failures += c.outcome == ScenarioCase::Outcome::kFailed;
    errors += c.outcome == ScenarioCase::Outcome::kError;
    time += c.wall_seconds;
  }
  const std::string counts = " tests=\"" + std::to_string(suite.cases.size()) + "\" failures=\"" +
                             std::to_string(failures) + "\" errors=\"" + std::to_string(errors) +
                             "\" time=\"" + Seconds(time) + "\"";
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // Only what the Ant schema allows, which every CI system reads.
  x += "<testsuites>\n";
  x += "  <testsuite name=\"" + sim::XmlEscaped(suite.classname) + "\" package=\"" +
       sim::XmlEscaped(suite.classname) + "\" id=\"0\" hostname=\"" + sim::XmlEscaped(hostname) +
       "\" timestamp=\"" + sim::XmlEscaped(timestamp) + "\"" + counts + ">\n";
  x += "    <properties>\n";
  for (const auto &[name, value] : suite.properties) {
    x += "      <property name=\"" + sim::XmlEscaped(name) + "\" value=\"" +
         sim::XmlEscaped(value) + "\"/>\n";
  }
  x += "    </properties>\n";
  for (const ScenarioCase &c : suite.cases) {
    x += "    <testcase name=\"" + sim::XmlEscaped(CaseName(c.name)) + "\" classname=\"" +
         sim::XmlEscaped(suite.classname) + "\" time=\"" + Seconds(c.wall_seconds) + "\"";
    // The time attributes carry wall-clock seconds; virtual time appears only in this text, which
    // the failed outcome alone uses.
    const std::string summary = std::to_string(c.result.failures) + " of " +
                                std::to_string(c.result.expectations) + " expectations failed (" +
                                Seconds(c.result.virtual_seconds) + " s of virtual time)";
    switch (c.outcome) {
      case ScenarioCase::Outcome::kPassed:
        x += "/>\n";
        // Continues the loop over the cases, not the switch: the element has closed itself, so the
        // closing tag after the switch must be skipped. The other outcomes break and reach it.
        continue;
      case ScenarioCase::Outcome::kFailed:
        x += ">\n      <failure type=\"expectation\" message=\"" + sim::XmlEscaped(summary) +
             "\">" + EscapedText(c.result.report) + "</failure>\n";
        break;
      case ScenarioCase::Outcome::kError:
        x += ">\n      <error type=\"run\" message=\"" + sim::XmlEscaped(c.error) + "\">" +
             EscapedText(c.result.report) + "</error>\n";
        break;
    }
    x += "    </testcase>\n";
  }
  x += "    <system-out/>\n    <system-err/>\n  </testsuite>\n</testsuites>\n";
  return x;
}

bool WriteJUnitReport(const std::string &path, const ScenarioSuite &suite, std::string *error) {
  char host[256] = "localhost";
  // A failed call may leave the buffer's contents unspecified, so the fallback is copied in again.
  if (gethostname(host, sizeof host - 1) != 0) std::strcpy(host, "localhost");
  // A name cut to fit may come back without its terminator.
  host[sizeof host - 1] = '\0';
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
  // Written aside and renamed: a CI job that is killed leaves the last report, whole.
  const std::string xml = JUnitXml(suite, stamp, host);
  // `error` is dereferenced here, so callers must pass a valid pointer even if they ignore the
  // message.
  return sim::WriteFileAtomically(path, xml.data(), xml.size(), *error);
}

}  // namespace corvane::runner
