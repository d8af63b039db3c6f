// Messaging SDK as the plug-in sees it: packers build tables of named fields, ESB messages
// wrap a packed buffer for one business function. The buffer formats are in docs/messaging.md.
#ifndef VANTOR_EXTERNAL_MESSAGING_H_
#define VANTOR_EXTERNAL_MESSAGING_H_

#include "external/callconv.h"

// Builds one table (declared fields, then values row by row) into one buffer.
// Objects are reference counted: a new object holds no reference; it is destroyed when a
// release brings the count back to zero.
class IPacker {
 public:
  virtual int VANTOR_STDCALL AddRef() = 0;
  virtual int VANTOR_STDCALL Release() = 0;
  // Discards the previous content and starts a new table.
  virtual void VANTOR_STDCALL BeginPack() = 0;
  // type: 'S' text, 'I' integer, 'C' one character, 'R' raw bytes (width = byte length).
  virtual int VANTOR_STDCALL AddField(const char* name, char type, int width, int scale) = 0;
  virtual int VANTOR_STDCALL AddStr(const char* value) = 0;
  virtual int VANTOR_STDCALL AddInt(int value) = 0;
  virtual int VANTOR_STDCALL AddChar(char value) = 0;
  virtual int VANTOR_STDCALL AddRaw(const void* data, int length) = 0;
  virtual void VANTOR_STDCALL EndPack() = 0;
  // The finished buffer and its length; valid until the next begin, clear or release.
  virtual void* VANTOR_STDCALL GetPackBuf() = 0;
  virtual int VANTOR_STDCALL GetPackLen() = 0;
  // Frees a buffer this packer gave out; afterwards the packer holds none.
  virtual void VANTOR_STDCALL FreeMem(void* buffer) = 0;
  virtual void VANTOR_STDCALL ClearValue() = 0;

 protected:
  ~IPacker() = default;
};

// One item of an ESB message, addressed by its tag.
class IESBItem {
 public:
  virtual void VANTOR_STDCALL SetRawData(const void* data, int length) = 0;
  virtual void VANTOR_STDCALL SetInt(int value) = 0;

 protected:
  ~IESBItem() = default;
};

// Envelope of one business function: a packet type, a function number and tagged items.
class IESBMessage {
 public:
  virtual int VANTOR_STDCALL AddRef() = 0;
  virtual int VANTOR_STDCALL Release() = 0;
  // The item of a tag, created empty on first use; valid until the message is released.
  virtual IESBItem* VANTOR_STDCALL GetItem(int tag) = 0;
  // The whole message as one buffer, valid until the message is used again.
  virtual void* VANTOR_STDCALL GetBuffer(int* length) = 0;
  // Starts a new message: clears every item and sets the packet type and function number.
  virtual void VANTOR_STDCALL Prepare(int packetType, int functionNo) = 0;

 protected:
  ~IESBMessage() = default;
};

extern "C" {
// Packer versions 1, 2 and 33 exist; any other gives null, as does a failed creation.
IPacker* VANTOR_STDCALL NewPacker(int version);
// The argument is reserved and given as 0.
IESBMessage* VANTOR_STDCALL NewESBMessage(int reserved);
}

#endif  // VANTOR_EXTERNAL_MESSAGING_H_
