// Compiled content files the game systems' benchmarks and fuzz targets
// write into their temporary folders before loading them, and the kinds
// they register to load them.
#ifndef GAMESYS_TEST_CONTENT_FILES_H
#define GAMESYS_TEST_CONTENT_FILES_H

#include <stdio.h>
#include <string.h>

#include <initializer_list>
#include <string>

#include <gameobject/gameobject.h>
#include <graphics/graphics.wbx.h>
#include <render/material.wbx.h>
#include <resource/resource.h>
#include <wbx/wbx_codec.h>

#include "gamesys/registration_private.h"

namespace gstest
{
    // Registers the resource kinds of the table rows whose extensions are
    // kinds and, with a register, the component kind of extension component.
    inline bool RegisterKinds(wyResource::HFactory factory, wyGameObject::Register* regist,
                              std::initializer_list<const char*> kinds, const char* component,
                              const wyGameSystem::RegistrationContexts& contexts)
    {
        for (const char* kind : kinds)
            for (const wyGameSystem::ResourceTypeRow* row = wyGameSystem::RESOURCE_TYPE_ROWS; row->m_Extension; ++row)
                if (strcmp(row->m_Extension, kind) == 0)
                {
                    wyGameSystem::ResourceTypeRow rows[2] = {*row, {}};
                    if (wyGameSystem::RegisterResourceRows(factory, rows, contexts) != wyResource::RESULT_OK)
                        return false;
                }
        if (!regist)
            return true;
        for (const wyGameSystem::ComponentTypeRow* row = wyGameSystem::COMPONENT_TYPE_ROWS; row->m_Extension; ++row)
            if (strcmp(row->m_Extension, component) == 0)
            {
                wyGameSystem::ComponentTypeRow rows[2] = {*row, {}};
                if (wyGameSystem::RegisterComponentRows(factory, regist, rows, contexts) != wyGameObject::RESULT_OK)
                    return false;
            }
        return true;
    }

    // text as the whole file dir + name.
    inline bool WriteTextFile(const std::string& dir, const char* name, const char* text)
    {
        FILE* f = fopen((dir + name).c_str(), "wb");
        if (!f)
            return false;
        bool ok = fputs(text, f) >= 0;
        return fclose(f) == 0 && ok;
    }

    // A 2x2 RGBA texture "/t.texturec" of pixels and a material "/m.materialc"
    // of one sampler over the programs "/m.vpc" and "/m.fpc", with tags, in dir.
    inline bool WriteTextureAndMaterial(const std::string& dir, const uint8 (&pixels)[16],
                                        std::initializer_list<const char*> tags = {})
    {
        uint8 data[16];
        memcpy(data, pixels, sizeof(data));
        uint32 offset = 0, level = sizeof(data);
        wyGraphics::TextureImage::Image image;
        memset(&image, 0, sizeof(image));
        image.m_Width = image.m_Height = image.m_OriginalWidth = image.m_OriginalHeight = 2;
        image.m_Format = wyGraphics::TextureImage::TEXTURE_FORMAT_RGBA;
        image.m_MipMapOffset = {&offset, 1};
        image.m_MipMapSize = {&level, 1};
        image.m_Data = {data, sizeof(data)};
        wyGraphics::TextureImage texture;
        memset(&texture, 0, sizeof(texture));
        texture.m_Alternatives = {&image, 1};
        texture.m_Type = wyGraphics::TextureImage::TYPE_2D;
        texture.m_Count = 1;

        const char* samplers[] = {"texture_sampler"};
        wyRenderWBX::MaterialDesc material;
        memset(&material, 0, sizeof(material));
        material.m_Name = "m";
        material.m_Tags = {(const char**)tags.begin(), (uint32)tags.size()};
        material.m_VertexProgram = "/m.vpc";
        material.m_FragmentProgram = "/m.fpc";
        material.m_Textures = {samplers, 1};
        return wyWBX::SaveMessageToFile(&texture, wyGraphics::TextureImage::m_WBXDescriptor,
                                        (dir + "/t.texturec").c_str()) == wyWBX::RESULT_OK &&
               WriteTextFile(dir, "/m.vpc", "v") && WriteTextFile(dir, "/m.fpc", "f") &&
               wyWBX::SaveMessageToFile(&material, wyRenderWBX::MaterialDesc::m_WBXDescriptor,
                                        (dir + "/m.materialc").c_str()) == wyWBX::RESULT_OK;
    }
}

#endif
