// One image written by the last batch run: the names under which its copy
// and thumbnail were saved, as the gallery writer reads them. The main
// window's image list owns the records (std::unique_ptr); URLs are relative
// to the output folder and use "/".
#pragma once

#include <string>

namespace TwkImg {

class ImgDescriptor {
 public:
  ImgDescriptor() = default;
  virtual ~ImgDescriptor() = default;

  // Each setter copies the given text into its field.
  void SetThumbUrl(const std::string& text) { ThumbUrl = text; }
  void SetImageName(const std::string& text) { ImageName = text; }
  void SetImageUrl(const std::string& text) { ImageUrl = text; }

  // Two integers set to 0 when the record is made; nothing reads them.
  int Reserved1 = 0;
  int Reserved2 = 0;
  std::string ThumbUrl;   // "images/thumbs/" + web name
  std::string ImageName;  // the web name; also the image's alternative text
  std::string ImageUrl;   // "images/" + web name
};

}  // namespace TwkImg
