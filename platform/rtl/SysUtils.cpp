/*
 * Keeps each message also as UTF-8, so what() returns a pointer without converting.
 */
#include "platform/rtl/SysUtils.h"

Exception::Exception(const String& msg) : FMessage(msg), FUtf8(msg.toStdString()) {}

void Exception::SetMessage(const String& msg)
{
    FMessage = msg;
    FUtf8 = msg.toStdString();
}
