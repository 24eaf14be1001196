// KROZUBS3Xml: the values S3 answers carry in their small XML documents (an error's
// Code, an upload's UploadId, a listing's Keys). S3 writes these elements without
// attributes or nesting of the same name, so finding the text between "<Tag>" and
// "</Tag>" is enough; entities are decoded for the five XML defines. Stateless.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class KROZUBS3Xml {
 public:
  // The content of every element tag in document order as it stands (entities kept), for
  // elements that hold others (a listing's Contents, Upload). Throws std::bad_alloc.
  static std::vector<std::string> Elements(std::string_view document, std::string_view tag);
  // The text of every element tag in document order. Throws std::bad_alloc.
  static std::vector<std::string> All(std::string_view document, std::string_view tag);
  // The text of the first element tag, empty when there is none. Throws std::bad_alloc.
  static std::string First(std::string_view document, std::string_view tag);
  // Text escaped for an element's content. Throws std::bad_alloc.
  static std::string Escape(std::string_view text);
};
