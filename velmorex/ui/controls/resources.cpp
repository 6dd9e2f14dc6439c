/*
 * Loads a picture by its number: 7 gives :/velmorex/7.png.
 */
#include "velmorex/ui/controls/resources.h"

#include <QString>

namespace velmorex::controls {

QPixmap ResourcePixmap(int id) {
    return QPixmap(QStringLiteral(":/velmorex/%1.png").arg(id));
}

}  // namespace velmorex::controls
