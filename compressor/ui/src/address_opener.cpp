/*
 * Opens an address with the desktop's handler, returning whether it succeeded.
 */
#include "compressor_ui/address_opener.h"

#include <QDesktopServices>

namespace compressor::ui {

bool DesktopAddressOpener::Open(const QUrl& address) { return QDesktopServices::openUrl(address); }

}  // namespace compressor::ui
