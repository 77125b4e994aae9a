#include "app/app_context.h"

#include "platform/asset_table.h"
#include "platform/shell_policy.h"

namespace ostley::app {

Result<AppContext> generate_app_context()
{
    AppContext context;
    context.package = { "vemra-ostley", "0.1.60" };
    context.product_name = std::string(platform::app_product_name);
    context.identifier = std::string(platform::app_identifier);
    context.asset_scheme = std::string(platform::app_asset_scheme);
    context.content_security_policy = platform::app_content_security_policy();

    platform::WindowSpec main;
    main.label = "main";
    main.title = "vemra ostley";
    main.page = "index.html";
    main.width = 1200;
    main.height = 800;
    main.min_width = 900;
    main.min_height = 600;
    context.windows.push_back(std::move(main));

    TRY(platform::set_asset_table(platform::embedded_assets()));
    return context;
}

}
