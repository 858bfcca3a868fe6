// Every window test reads PCX pictures as the program does: through Tolvane's
// own static image plugin.
#include <QtPlugin>

Q_IMPORT_PLUGIN(TolvanePcxPlugin)
