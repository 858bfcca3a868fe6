#include "pcx/PcxPlugin.h"

#include "pcx/PcxHandler.h"

QImageIOPlugin::Capabilities TolvanePcxPlugin::capabilities(QIODevice* device, const QByteArray& format) const
{
    if (format == "pcx")
        return CanRead;
    if (!format.isEmpty() || !device || !device->isOpen() || !device->isReadable())
        return {};
    return tolvane::PcxHandler::canRead(device) ? CanRead : Capabilities();
}

QImageIOHandler* TolvanePcxPlugin::create(QIODevice* device, const QByteArray& format) const
{
    auto* handler = new tolvane::PcxHandler;
    handler->setDevice(device);
    handler->setFormat(format.isEmpty() ? QByteArray("pcx") : format);
    return handler;
}
