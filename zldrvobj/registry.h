// CZLVRegistry: the library's one gateway to the registry. An object holds at
// most one open key; it never closes a key by itself (only CloseRegistryKey
// does), and copies share the handle.
#pragma once
#include "zlvutils.h"

class ZLVAPI CZLVRegistry {
public:
    CZLVRegistry();
    CZLVRegistry(const CZLVRegistry& other);
    CZLVRegistry& operator=(const CZLVRegistry& other);
    ~CZLVRegistry();

    // Keys
    int OpenRegistryKey(char* keyPath, HKEY root, int create);
    int OpenRegistryKey(const CString& keyPath, HKEY root, int create);
    int CloseRegistryKey();

    // Values of the open key
    int GetRegistryValue(const CString* name, CString* value, CString defaultValue);
    int SetRegistryValue(const CString& name, const CString& value);
    int SetRegistryNameValue(char* name, char* value);
    int DeleteRegistryValue(char* name);

    // Enumeration and bulk deletion of the open key
    int GetNumberEntries(unsigned long* values, unsigned long* subKeys);
    int GetRegistryNameValue(unsigned long index, char* name, char* data);
    int GetRegistryNameValue(unsigned long index, CString* name, CString* data);
    int GetRegistryKeyName(unsigned long index, CString* name);
    int DeleteRegistryKey(CString name);
    int DeleteEntries();

    // Token lists: every token followed by one ';'
    int GetTheValueToken(CString* list, CString* token);
    int AddTheValueToken(CString* list, CString* token);

    // Vendor strings below HKEY_CURRENT_USER\SOFTWARE\Zolvane\<subKey>
    int SetZolvaneString(CString& subKey, CString& valueName, CString& value);
    int GetZolvaneString(CString& subKey, CString* valueName, CString* value);

    HKEY m_hKey;
    CString m_strValue;
};
