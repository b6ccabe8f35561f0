// The objects of a PDF document of images, made and written with qpdf. Only
// this file includes qpdf's headers, and it asks for no more than C++17:
// clang before 17 cannot compile qpdf 11's JSON.hh as C++20 (a vector of
// the class is destroyed while the class is still incomplete), so clang
// builds compile this one file as C++17.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// CCITTFaxDecode's parameters.
struct TPdfCcittParms {
  int K = -1; // -1 Group 4, 0 Group 3 one-dimensional, 1 Group 3 two-dimensional
  unsigned Columns = 0;
  unsigned Rows = 0;
  bool BlackIs1 = false;
  bool EncodedByteAlign = false;
};

// An image XObject as it goes into the document; its data is written as given.
struct TPdfImageObject {
  unsigned Width = 0;
  unsigned Height = 0;
  int Bits = 8;
  std::string Data;   // coded by Filter
  std::string Filter; // "/CCITTFaxDecode", "/DCTDecode" or "/FlateDecode"
  std::optional<TPdfCcittParms> Ccitt;
  int ColorTransform = -1; // DCTDecode's /ColorTransform; -1 for none
  int Components = 3;      // of the colour space
  std::string IccProfile;  // the colour space's profile (embedded once per document); empty: the device space
  std::string Lookup;      // RGB triples: an Indexed space over DeviceRGB instead
  std::vector<int> Decode; // empty: none
  std::string SoftMask;    // deflated alpha samples; empty: opaque
  int SoftMaskBits = 8;
};

// What the document says about itself.
struct TPdfDescription {
  std::string Title; // UTF-8
  std::string Date;  // the Info dictionary's creation and modification date ("D:...Z")
  std::string Producer;
  std::string Xmp;                 // the document's XMP packet
  std::string OutputIntentProfile; // an sRGB output intent with this profile (PDF/A); empty: none
};

// A document being built, one page at a time. Failures throw std::exception.
class TPdfObjects {
public:
  TPdfObjects();
  ~TPdfObjects();
  TPdfObjects(const TPdfObjects &) = delete;
  TPdfObjects &operator=(const TPdfObjects &) = delete;

  // A page of width by height points showing the image as /Im0 through the
  // content stream.
  void AddPage(double width, double height, const TPdfImageObject &image, const std::string &content);
  // The description, then the whole document handed to write in pieces (a
  // write that throws ends the writing).
  void Write(const TPdfDescription &description,
             const std::function<void(const unsigned char *, size_t)> &write);

private:
  struct TState;
  std::unique_ptr<TState> FState;
};
