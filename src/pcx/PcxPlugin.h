#pragma once

#include <QImageIOPlugin>

// Makes the PCX reader known to QImageReader as the format "pcx". A static
// plugin: the program and the window tests import it with Q_IMPORT_PLUGIN.
class TolvanePcxPlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "pcx.json")
public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
    QImageIOHandler* create(QIODevice* device, const QByteArray& format = QByteArray()) const override;
};
