/*
 * Registers the embedded font file once and builds UI fonts that ask for it by a substitution
 * name. ui_font() only names kUiFamily, so the bundled face is used only after
 * register_bundled_font() has inserted the substitution.
 */
#include "desktop/style/font.h"

#include <QFontDatabase>
#include <QStringList>

#include "base/fatal.h"

namespace tovanel::desktop {

void register_bundled_font() {
  // The flag is set only after success, because any failure aborts the program.
  static bool registered = false;
  if (registered) return;
  const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/tovanel/ui-font.ttf"));
  // A negative id means the file was not added, so the family list is left empty.
  const QStringList families = id < 0 ? QStringList{} : QFontDatabase::applicationFontFamilies(id);
  if (families.isEmpty()) base::fatal("bundled control font must load");
  QFont::insertSubstitution(QString::fromLatin1(kUiFamily), families.front());
  registered = true;
}

QFont ui_font(int pixel_size, qreal letter_spacing) {
  QFont font(QString::fromLatin1(kUiFamily));
  font.setPixelSize(pixel_size);
  font.setWeight(QFont::Medium);
  font.setLetterSpacing(QFont::AbsoluteSpacing, letter_spacing);
  font.setKerning(true);
  // Layout positions are fractional; hinting would move glyphs away from the
  // positions the geometry queries report.
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

}  // namespace tovanel::desktop
