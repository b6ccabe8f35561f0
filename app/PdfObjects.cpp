/*
 * Builds a PDF in memory with qpdf and writes it out. AddPage turns each image description into an
 * image XObject, with its colour space, decode parameters and optional soft mask. It then appends
 * a page whose content stream draws that image as /Im0. Write adds the Info dictionary, the XMP
 * metadata stream and, when asked, an output intent, then streams the serialised file through a
 * pipeline to the caller's function. The QPDF object and the cache of embedded ICC profiles live
 * in one TState shared by every page, so pages are added first and Write comes last.
 */
#include "app/PdfObjects.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <map>

namespace {

using TPdfObject = QPDFObjectHandle;

TPdfObject Name(const char *name) {
  return TPdfObject::newName(name);
}

// One component is grey and four is CMYK; any other count, three or not, falls back to RGB.
const char *DeviceSpace(int components) {
  return components == 1 ? "/DeviceGray" : components == 4 ? "/DeviceCMYK" : "/DeviceRGB";
}

TPdfObject IntegerArray(const std::vector<int> &values) {
  TPdfObject array = TPdfObject::newArray();
  for (int value : values)
    array.appendItem(TPdfObject::newInteger(value));
  return array;
}

// Hands qpdf's output to the writer function.
class TFunctionPipeline final : public Pipeline {
public:
  // The pipeline has no next stage, so qpdf's bytes end here at the caller's function.
  explicit TFunctionPipeline(const std::function<void(const unsigned char *, size_t)> &write)
      : Pipeline("output", nullptr), FWrite(write) {}
  void write(unsigned char const *data, size_t length) override { FWrite(data, length); }
  // Nothing is buffered, so finishing has nothing to flush.
  void finish() override {}

private:
  // A reference member, so the function must outlive the pipeline; in Write both live in the same
  // call.
  const std::function<void(const unsigned char *, size_t)> &FWrite;
};

} // namespace

// What one document keeps across calls: the qpdf document, which the constructor makes empty
// before any page is added, and the profile cache that lets images with identical ICC bytes share
// one stream.
struct TPdfObjects::TState {
  QPDF Pdf;
  std::map<std::string, TPdfObject> Profiles; // ICC streams by their bytes, each embedded once

  // The data is stored as already coded by filter; with no filter it is taken as uncoded.
  TPdfObject NewStream(const std::string &data, const char *filter = nullptr,
                       TPdfObject parms = TPdfObject::newNull()) {
    TPdfObject stream = Pdf.newStream();
    stream.replaceStreamData(data, filter ? Name(filter) : TPdfObject::newNull(), parms);
    return stream;
  }

  // A lookup table wins over any profile and always gives Indexed over DeviceRGB, with highest
  // index triples minus one (a 6-byte table of two colours gives 1). Otherwise an empty profile
  // means the device space for Components. A non-empty profile's stream is made on first use, with
  // /N and a device /Alternate, and reused by every later image with the same bytes.
  TPdfObject ColourSpace(const TPdfImageObject &image) {
    if (!image.Lookup.empty()) {
      TPdfObject space = TPdfObject::newArray();
      space.appendItem(Name("/Indexed"));
      space.appendItem(Name("/DeviceRGB"));
      space.appendItem(TPdfObject::newInteger(int(image.Lookup.size() / 3) - 1));
      space.appendItem(TPdfObject::newString(image.Lookup));
      return space;
    }
    if (image.IccProfile.empty())
      return Name(DeviceSpace(image.Components));
    auto found = Profiles.find(image.IccProfile);
    if (found == Profiles.end()) {
      TPdfObject stream = NewStream(image.IccProfile);
      stream.getDict().replaceKey("/N", TPdfObject::newInteger(image.Components));
      stream.getDict().replaceKey("/Alternate", Name(DeviceSpace(image.Components)));
      found = Profiles.emplace(image.IccProfile, stream).first;
    }
    TPdfObject space = TPdfObject::newArray();
    space.appendItem(Name("/ICCBased"));
    space.appendItem(found->second);
    return space;
  }

  // Returns null when neither CCITT parameters nor a colour transform apply, so no empty
  // dictionary is handed to the stream.
  static TPdfObject DecodeParms(const TPdfImageObject &image) {
    TPdfObject parms = TPdfObject::newDictionary();
    if (const std::optional<TPdfCcittParms> &ccitt = image.Ccitt) {
      parms.replaceKey("/K", TPdfObject::newInteger(ccitt->K));
      parms.replaceKey("/Columns", TPdfObject::newInteger(ccitt->Columns));
      parms.replaceKey("/Rows", TPdfObject::newInteger(ccitt->Rows));
      parms.replaceKey("/BlackIs1", TPdfObject::newBool(ccitt->BlackIs1));
      parms.replaceKey("/EncodedByteAlign", TPdfObject::newBool(ccitt->EncodedByteAlign));
    }
    // -1 means no /ColorTransform, so only 0 or above is written.
    if (image.ColorTransform >= 0)
      parms.replaceKey("/ColorTransform", TPdfObject::newInteger(image.ColorTransform));
    return parms.getKeys().empty() ? TPdfObject::newNull() : parms;
  }

  // Keys shared by an image and its soft mask; the mask is always given the image's own width and
  // height.
  static void DescribeImage(TPdfObject &stream, unsigned width, unsigned height, int bits) {
    TPdfObject dict = stream.getDict();
    dict.replaceKey("/Type", Name("/XObject"));
    dict.replaceKey("/Subtype", Name("/Image"));
    dict.replaceKey("/Width", TPdfObject::newInteger(width));
    dict.replaceKey("/Height", TPdfObject::newInteger(height));
    dict.replaceKey("/BitsPerComponent", TPdfObject::newInteger(bits));
  }

  // The stream's data and filter come straight from image, so nothing is re-coded here.
  TPdfObject Image(const TPdfImageObject &image) {
    TPdfObject stream = NewStream(image.Data, image.Filter.c_str(), DecodeParms(image));
    DescribeImage(stream, image.Width, image.Height, image.Bits);
    TPdfObject dict = stream.getDict();
    dict.replaceKey("/ColorSpace", ColourSpace(image));
    if (!image.Decode.empty())
      dict.replaceKey("/Decode", IntegerArray(image.Decode));
    // The alpha samples must already be deflated; they become a DeviceGray mask of SoftMaskBits
    // per sample.
    if (!image.SoftMask.empty()) {
      TPdfObject mask = NewStream(image.SoftMask, "/FlateDecode");
      DescribeImage(mask, image.Width, image.Height, image.SoftMaskBits);
      mask.getDict().replaceKey("/ColorSpace", Name("/DeviceGray"));
      dict.replaceKey("/SMask", mask);
    }
    return stream;
  }

  // The title goes through newUnicodeString so UTF-8 beyond ASCII is encoded for PDF. The one Date
  // serves as creation and modification date, and Producer fills both /Creator and /Producer. The
  // Info dictionary is made indirect because the trailer refers to it.
  void Describe(const TPdfDescription &description) {
    TPdfObject info = TPdfObject::newDictionary();
    info.replaceKey("/Title", TPdfObject::newUnicodeString(description.Title));
    info.replaceKey("/CreationDate", TPdfObject::newString(description.Date));
    info.replaceKey("/ModDate", TPdfObject::newString(description.Date));
    info.replaceKey("/Creator", TPdfObject::newString(description.Producer));
    info.replaceKey("/Producer", TPdfObject::newString(description.Producer));
    Pdf.getTrailer().replaceKey("/Info", Pdf.makeIndirectObject(info));
    TPdfObject metadata = NewStream(description.Xmp);
    metadata.getDict().replaceKey("/Type", Name("/Metadata"));
    metadata.getDict().replaceKey("/Subtype", Name("/XML"));
    Pdf.getRoot().replaceKey("/Metadata", metadata);
    if (!description.OutputIntentProfile.empty())
      AddOutputIntent(description.OutputIntentProfile);
  }

  // The profile must be RGB, since /N is fixed at 3; /GTS_PDFA1 is the output intent subtype PDF/A
  // uses.
  void AddOutputIntent(const std::string &srgbProfile) {
    TPdfObject profile = NewStream(srgbProfile);
    profile.getDict().replaceKey("/N", TPdfObject::newInteger(3));
    TPdfObject intent = TPdfObject::newDictionary();
    intent.replaceKey("/Type", Name("/OutputIntent"));
    intent.replaceKey("/S", Name("/GTS_PDFA1"));
    intent.replaceKey("/OutputConditionIdentifier", TPdfObject::newString("sRGB IEC61966-2.1"));
    intent.replaceKey("/RegistryName", TPdfObject::newString("http://www.color.org"));
    intent.replaceKey("/Info", TPdfObject::newString("sRGB IEC61966-2.1"));
    intent.replaceKey("/DestOutputProfile", profile);
    TPdfObject intents = TPdfObject::newArray();
    intents.appendItem(Pdf.makeIndirectObject(intent));
    // Replaces any earlier intents with this single one.
    Pdf.getRoot().replaceKey("/OutputIntents", intents);
  }
};

TPdfObjects::TPdfObjects() : FState(std::make_unique<TState>()) {
  // emptyPDF gives the document its root and page tree before AddPage uses them.
  FState->Pdf.emptyPDF();
}

TPdfObjects::~TPdfObjects() = default;

void TPdfObjects::AddPage(double width, double height, const TPdfImageObject &image,
                          const std::string &content) {
  TState &state = *FState;
  TPdfObject images = TPdfObject::newDictionary();
  // The content stream must draw the image under this name ("/Im0 Do").
  images.replaceKey("/Im0", state.Image(image));
  TPdfObject resources = TPdfObject::newDictionary();
  resources.replaceKey("/XObject", images);
  TPdfObject dict = TPdfObject::newDictionary();
  dict.replaceKey("/Type", Name("/Page"));
  TPdfObject box = TPdfObject::newArray();
  // The media box starts at the origin, with width and height written to three decimals.
  for (double value : {0.0, 0.0, width, height})
    box.appendItem(TPdfObject::newReal(value, 3));
  dict.replaceKey("/MediaBox", box);
  dict.replaceKey("/Resources", resources);
  dict.replaceKey("/Contents", state.NewStream(content));
  // The page dictionary is made indirect and appended after the existing pages (false: not first),
  // so pages keep the order of the calls.
  QPDFPageDocumentHelper(state.Pdf).addPage(QPDFPageObjectHelper(state.Pdf.makeIndirectObject(dict)), false);
}

// Adds the description, then writes the whole file; an exception from write leaves qpdf and this
// method.
void TPdfObjects::Write(const TPdfDescription &description,
                        const std::function<void(const unsigned char *, size_t)> &write) {
  TState &state = *FState;
  state.Describe(description);
  TFunctionPipeline output(write);
  QPDFWriter writer(state.Pdf);
  writer.setOutputPipeline(&output);
  // Small objects are packed into generated object streams.
  writer.setObjectStreamMode(qpdf_o_generate);
  writer.setDecodeLevel(qpdf_dl_none); // image data goes out as it came in
  // The /ID is derived from the content, so identical input gives identical bytes.
  writer.setDeterministicID(true);
  writer.write();
}
