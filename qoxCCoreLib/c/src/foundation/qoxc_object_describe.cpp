/* qoxc_object_describe.cpp - describing a base object on a stream.
 * Kept apart so that only programs that describe objects pull in streams. */
#include "foundation/qoxc_object.h"

#include "foundation/qoxc_check.h"
#include "stream/qoxc_iostream.h"

extern "C" QoxCStatus QoxCObject_describe(const QoxCObject *object, QoxCIoStream *stream)
{
    QOXC_CHECK_ARG(object != NULL);
    QOXC_CHECK_ARG(stream != NULL);
    for (const QoxCObjectType *type = object->type; type != nullptr; type = type->base) {
        if (type->describe != nullptr) {
            return type->describe(object, stream);
        }
    }
    const char *name = (object->type != nullptr && object->type->name != nullptr) ? object->type->name : "";
    if (QoxCIoStream_printf(stream, "<%s @ %p>", name, static_cast<const void *>(object)) < 0) {
        return QOXC_STATUS_NOT_READY;
    }
    return QOXC_STATUS_OK;
}
