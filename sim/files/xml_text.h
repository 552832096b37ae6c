// Text for XML and SVG files the bench writes (JUnit reports, flame graphs).
#ifndef CORVANE_SIM_FILES_XML_TEXT_H
#define CORVANE_SIM_FILES_XML_TEXT_H

#include <string>

namespace corvane::sim {

// Text and attribute values: the markup characters and quotes escaped, a line break as a
// character reference, and the characters XML 1.0 cannot carry at all as '?'.
std::string XmlEscaped(const std::string &text);

}  // namespace corvane::sim

#endif
