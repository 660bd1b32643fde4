// Image records for the gallery tests, as the batch makes them.
#pragma once

#include <memory>
#include <string>

#include "gallery/GalleryState.h"

inline std::unique_ptr<TwkImg::ImgDescriptor> Record(const std::string& thumbUrl,
                                                     const std::string& name,
                                                     const std::string& imageUrl) {
  auto record = std::make_unique<TwkImg::ImgDescriptor>();
  record->SetThumbUrl(thumbUrl);
  record->SetImageName(name);
  record->SetImageUrl(imageUrl);
  return record;
}

// The record of an image saved under this web-safe name.
inline std::unique_ptr<TwkImg::ImgDescriptor> Image(const std::string& name) {
  return Record("images/thumbs/" + name, name, "images/" + name);
}

inline GalleryImageList OnlyImage(const std::string& name) {
  GalleryImageList list;
  list.push_back(Image(name));
  return list;
}
