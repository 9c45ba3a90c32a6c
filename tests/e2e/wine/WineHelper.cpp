// What the tests under Wine ask of the Windows side of a prefix, one command a run:
//   wine_helper trust-ca CA.pem   adds the PEM certificate to the local machine's "Root" system
//                                 store through the CryptoAPI, as an administrator would make a
//                                 private certificate authority trusted on Windows;
//   wine_helper clipboard         writes the clipboard's Unicode text to standard output in UTF-8
//                                 (exit code 3 when it holds none).
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int fail(const char* step, DWORD error = GetLastError())
{
    std::fprintf(stderr, "%s failed: error %lu\n", step, error);
    return 1;
}

int trustCa(const wchar_t* pemPath)
{
    const HANDLE file = CreateFileW(pemPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return fail("CreateFileW");
    std::string pem(GetFileSize(file, nullptr), '\0');
    DWORD read = 0;
    const BOOL readOk = ReadFile(file, pem.data(), static_cast<DWORD>(pem.size()), &read, nullptr);
    CloseHandle(file);
    if (!readOk || read != pem.size())
        return fail("ReadFile");

    DWORD size = 0;
    if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
        return fail("CryptStringToBinaryA");
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr))
        return fail("CryptStringToBinaryA");

    const HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (!store)
        return fail("CertOpenStore");
    PCCERT_CONTEXT added = nullptr;
    const BOOL addOk = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                                        CERT_STORE_ADD_REPLACE_EXISTING, &added);
    const DWORD error = GetLastError();
    if (added)
        CertFreeCertificateContext(added);
    CertCloseStore(store, 0);
    return addOk ? 0 : fail("CertAddEncodedCertificateToStore", error);
}

int clipboard()
{
    if (!OpenClipboard(nullptr))
        return fail("OpenClipboard");
    std::wstring text;
    bool found = false;
    if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = chars;
            found = true;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    if (!found)
        return 3;
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), n, nullptr, nullptr);
    DWORD written = 0;
    return WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr)
               ? 0 : fail("WriteFile");
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 3 && std::wstring(argv[1]) == L"trust-ca")
        return trustCa(argv[2]);
    if (argc == 2 && std::wstring(argv[1]) == L"clipboard")
        return clipboard();
    std::fprintf(stderr, "usage: wine_helper trust-ca CA.pem | wine_helper clipboard\n");
    return 2;
}
