// The host metafile of the picture library: an enhanced metafile (EMF) or a
// placeable Windows metafile (WMF) kept as its records, with a size in
// pixels, played back onto any painter and written in either form.
#pragma once

#include "PicFiles/VellCodecPicture.h"
#include "PicFiles/VellMetafileRecords.h"

class QIODevice;

class TMetafile : public TCodecPicture {
  VELL_CLASS(TMetafile, TCodecPicture)
public:
  int Width() const override { return FWidth; }
  int Height() const override { return FHeight; }
  // Plays the records back so that the picture's frame fills rect.
  void Draw(QPainter &painter, const QRect &rect) const override;

  // The form SaveToStream writes: EMF when set, placeable WMF otherwise.
  bool Enhanced() const { return FEnhanced; }
  void SetEnhanced(bool value) { FEnhanced = value; }

  // A metafile has no resolution of its own: reads answer 0, writes are
  // ignored; its image format is always true colour.
  TImageFormatEnum ImageFormat() const override { return ifeTrueColor; }
  quint16 XDotsPerInch() const override { return 0; }
  quint16 YDotsPerInch() const override { return 0; }
  void SetXDotsPerInch(quint16) override {}
  void SetYDotsPerInch(quint16) override {}

  // A recording surface: what is drawn on it replaces the records when the
  // surface is destroyed, in the form Enhanced selects.
  std::unique_ptr<TCanvas> Surface() override;
  // No records and the given size; the form flag stays.
  void NewImage(int width, int height, TImageFormatEnum format) override;
  void CopyFrom(const TCodecPicture &source) override;
  // bitmap, in its depth, takes the metafile's size, is cleared to white and
  // gets the metafile played back on it.
  void CopyToBitmap(TBitmap &bitmap) const override;
  // No records and size 0 x 0.
  void Clear() override;

  // Reads either form from the stream's position, a Windows metafile with or
  // without the placeable header; the form read becomes the Enhanced flag. EPicCodecError when the data is no metafile, or a record
  // or the header runs past the end of the data.
  void LoadFromStream(QIODevice &stream) override;
  // Writes the form Enhanced selects; records of the other form are played
  // back into a new recording first.
  void SaveToStream(QIODevice &stream) const override;
  // True when the 100 bytes at the position start with the 32-bit value 1
  // and hold " EMF" at offset 40, or when the first 32-bit value is the
  // placeable metafile key 0x9AC6CDD7. The position is not moved.
  bool CanLoadFromStream(QIODevice &stream) const override;
  // Loads the metafile: width and height from its header, 24 bits per pixel.
  void ReadHeader(QIODevice &stream, TPicInfo &info) const override;

  TMetafileForm Form() const { return FForm; }
  const TMetafileHeader &Header() const { return FHeader; }
  const QList<TMetaRecord> &Records() const { return FRecords; }
  // Installs recorded records (the header record and the end record are
  // written by SaveToStream, not kept) of the given form.
  void SetRecords(TMetafileForm form, const TMetafileHeader &header, QList<TMetaRecord> records);

  // The header an EMF or WMF of width x height pixels gets when recorded.
  static TMetafileHeader RecordingHeader(int width, int height) { return MetafileRecordingHeader(width, height); }

private:
  void ReadEnhanced(const QByteArray &bytes);
  void ReadPlaceable(const QByteArray &bytes);
  void ReadStandard(const QByteArray &bytes);
  void SetWindowsRecords(const TMetafileHeader &header, QList<TMetaRecord> records);
  void WriteEnhanced(QIODevice &stream) const;
  void WritePlaceable(QIODevice &stream) const;

  int FWidth = 0;
  int FHeight = 0;
  bool FEnhanced = true;
  TMetafileForm FForm = TMetafileForm::None;
  TMetafileHeader FHeader;
  QList<TMetaRecord> FRecords;
};
