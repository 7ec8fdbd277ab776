#include "savedialog.h"

#include "ui/dialogs.h"

#include <QFileInfo>

namespace kavrel::reports {

bool SaveDialog::execute()
{
    const QString chosen = m_dialogs.saveFileName(m_fileName, m_filter);
    if (chosen.isEmpty())
        return false;
    m_fileName = chosen;
    // Only the name the person typed counts, not a dot in a folder's name.
    if (!QFileInfo(chosen).fileName().contains(u'.'))
        m_fileName += m_defaultExtension;
    return true;
}

} // namespace kavrel::reports
