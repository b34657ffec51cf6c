// The add-in module's identities: the class ids and ProgIDs of its nine COM classes, the
// ids of their dual interfaces, its type library and its AppID. The registry layout that
// carries them is written by the registrar scripts (addin/RegistryScripts.cpp).
#pragma once

#include "platform/ComGuid.h"

#include <array>
#include <string_view>

// Type library cxSwAddinLib, version 1.1, locale 0x409.
inline constexpr GUID LIBID_cxSwAddinLib = cxplat::makeGuid("6E5D8437-9118-44F4-AF9D-674CD8AE5F56");
inline constexpr unsigned short kTypeLibMajor = 1;
inline constexpr unsigned short kTypeLibMinor = 1;
inline constexpr unsigned long kTypeLibLocale = 0x409;
inline constexpr std::wstring_view kTypeLibHelpText = L"Quarlo for SolidWorks 1.1 Type Library";

inline constexpr GUID APPID_cxSwAddin = cxplat::makeGuid("DD5C26D8-720E-4040-898C-75FB2F74DE92");

inline constexpr GUID CLSID_cxSwPartDoc = cxplat::makeGuid("27382695-F0D6-4C06-A61D-E38AEFE2719C");
inline constexpr GUID CLSID_cxSwAddin = cxplat::makeGuid("40D08918-9EA6-48FD-A876-98FB1C21911F");
inline constexpr GUID CLSID_cxSwImportedSurfFeature = cxplat::makeGuid("C3E837B4-56C8-4774-91A4-F6CBE18E0E19");
inline constexpr GUID CLSID_cxSwMouse = cxplat::makeGuid("D3D8E5EC-1E2D-4C81-9E99-1BA40B887D15");
inline constexpr GUID CLSID_cxSwTriadHandler = cxplat::makeGuid("CF0EB39F-0E47-45CA-9BA3-FE3165FC3D3F");
inline constexpr GUID CLSID_cxSwUndoController = cxplat::makeGuid("4A1494B4-AA06-41F8-AC91-9756122C306B");
inline constexpr GUID CLSID_cxSwModelView = cxplat::makeGuid("C7084C28-BDD2-489C-99FE-A2B31A7F9E80");
inline constexpr GUID CLSID_cxSwImportedSurfPMP = cxplat::makeGuid("F3F8DD8A-7F69-4CA3-BE0A-903E7D0876D0");
inline constexpr GUID CLSID_cxSwImportedSurfPMPageHandler = cxplat::makeGuid("8F80C23B-5E7C-4C56-9B31-448397D25F45");

// The interfaces that the add-in declares in code (addin/AddinInterfaces.h) take their ids
// from these texts.
inline constexpr std::string_view kIcxSwPartDocId = "06CB4D1F-8AAC-4DDE-97C4-120A93BDE969";
inline constexpr std::string_view kIcxSwAddinId = "B97502F1-4C99-43AC-8B2B-7AB16AB0E5D9";
inline constexpr GUID IID_IcxSwPartDoc = cxplat::makeGuid(kIcxSwPartDocId);
inline constexpr GUID IID_IcxSwAddin = cxplat::makeGuid(kIcxSwAddinId);
inline constexpr std::string_view kIcxSwModelViewId = "CE254DEB-FF50-4C85-8D48-234F07187C01";
inline constexpr GUID IID_IcxSwModelView = cxplat::makeGuid(kIcxSwModelViewId);
inline constexpr std::string_view kIcxSwImportedSurfFeatureId = "59C84975-1F60-42C2-A213-1DE8E5E41473";
inline constexpr GUID IID_IcxSwImportedSurfFeature = cxplat::makeGuid(kIcxSwImportedSurfFeatureId);
inline constexpr std::string_view kIcxSwMouseId = "E65E32DA-2D05-4246-B53B-09C969A58101";
inline constexpr GUID IID_IcxSwMouse = cxplat::makeGuid(kIcxSwMouseId);
inline constexpr std::string_view kIcxSwTriadHandlerId = "53FAA0F8-C796-49F5-8363-2FD76DB7FD9C";
inline constexpr GUID IID_IcxSwTriadHandler = cxplat::makeGuid(kIcxSwTriadHandlerId);
inline constexpr std::string_view kIcxSwUndoControllerId = "AA9A1259-9780-4461-A847-C1EE66241318";
inline constexpr GUID IID_IcxSwUndoController = cxplat::makeGuid(kIcxSwUndoControllerId);
inline constexpr std::string_view kIcxSwImportedSurfPMPId = "52D996DB-CCBB-4BF6-8770-771732BF66FF";
inline constexpr GUID IID_IcxSwImportedSurfPMP = cxplat::makeGuid(kIcxSwImportedSurfPMPId);
inline constexpr std::string_view kIcxSwImportedSurfPMPageHandlerId = "E4B7D601-F230-446C-AD75-D4C931BAA56F";
inline constexpr GUID IID_IcxSwImportedSurfPMPageHandler = cxplat::makeGuid(kIcxSwImportedSurfPMPageHandlerId);

// One class of the module's object map.
struct cxAddinClassInfo {
    std::wstring_view className; // "cxSwAddin"
    GUID clsid;
    GUID iid; // its dual interface, the class name with a leading I
    std::wstring_view progId; // version independent; the versioned one adds ".1"
    int scriptId; // its registrar script
};

// The object map, in registration order.
inline constexpr std::array<cxAddinClassInfo, 9> kAddinClasses{{
    {L"cxSwPartDoc", CLSID_cxSwPartDoc, IID_IcxSwPartDoc, L"cxSwAddin.cxSwPartDoc", 8002},
    {L"cxSwAddin", CLSID_cxSwAddin, IID_IcxSwAddin, L"cxSwAddin.cxSwAddin", 8000},
    {L"cxSwImportedSurfFeature", CLSID_cxSwImportedSurfFeature, IID_IcxSwImportedSurfFeature,
     L"cxSwAddin.cxSwImportedSurfFeature", 8022},
    {L"cxSwMouse", CLSID_cxSwMouse, IID_IcxSwMouse, L"cxSwAddin.cxSwMouse", 8005},
    {L"cxSwTriadHandler", CLSID_cxSwTriadHandler, IID_IcxSwTriadHandler, L"cxSwAddin.cxSwTriadHandler", 8023},
    {L"cxSwUndoController", CLSID_cxSwUndoController, IID_IcxSwUndoController, L"cxSwAddin.cxSwUndoController", 8033},
    {L"cxSwModelView", CLSID_cxSwModelView, IID_IcxSwModelView, L"cxSwAddin.cxSwModelView", 8003},
    {L"cxSwImportedSurfPMP", CLSID_cxSwImportedSurfPMP, IID_IcxSwImportedSurfPMP, L"cxSwAddin.cxSwImportedSurfacePMP",
     8004},
    {L"cxSwImportedSurfPMPageHandler", CLSID_cxSwImportedSurfPMPageHandler, IID_IcxSwImportedSurfPMPageHandler,
     L"cxSwAddin.PMPageHandler", 8006},
}};

// The AppID's registrar script.
inline constexpr int kAppIdScriptId = 8001;
