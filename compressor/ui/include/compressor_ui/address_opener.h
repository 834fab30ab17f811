#pragma once
#include <QUrl>

namespace compressor::ui {

// Hands an address to whatever opens it; false when nothing could.
class AddressOpener {
 public:
  virtual ~AddressOpener() = default;
  virtual bool Open(const QUrl& address) = 0;
};

// The desktop's handler for the address's scheme (a browser, a file viewer).
class DesktopAddressOpener final : public AddressOpener {
 public:
  bool Open(const QUrl& address) override;
};

}  // namespace compressor::ui
